#include "inspect/image_check.h"

#include <map>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/interruption.h"

namespace reelinspect {

using reelpack::image_file;
using reelpack::image_header;
using reelpack::image_header_size;
using reelpack::read_record_step;
using reelpack::record_length_size;
using reelpack::record_step;

namespace {

std::string count_of(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Frames whose size is not a screen frame, gathered by size so that a long
// animation gives one warning per size, not one per frame.
class odd_sizes {
public:
    void note(const record_entry& r) {
        auto it = sizes_.find(r.data.unpacked);
        if (it != sizes_.end()) {
            ++it->second.frames;
            return;
        }
        // A size already in the map is counted above even when the map is full; only frames of a
        // ninth or later size come here. They are counted as frames, not as distinct sizes.
        if (sizes_.size() == max_sizes) {
            ++others_;
            return;
        }
        sizes_.emplace(r.data.unpacked, entry{1, r.index, r.geometry});
    }

    unsigned report(check_observer& observer, const std::optional<frame_size>& option_size) const {
        unsigned warnings = 0;
        // The map is ordered by byte count, so the warnings go from the smallest size to the
        // largest, not in the order the frames were met.
        for (const auto& [bytes, e] : sizes_) {
            std::string text = count_of(e.frames, "frame", "frames") + " (the first is frame " +
                               std::to_string(e.first) + (e.frames == 1 ? ") unpacks to " : ") unpack to ") +
                               count_of(bytes, "byte", "bytes") +
                               ", which matches neither " + screen_sizes_text("x4") + ", the screen frames";
            // This test comes first so that a --size match at 8 bytes a pixel also gets the
            // wording with both readings. A geometry left for the next branch has 4 bytes a pixel
            // and must be from --size, since screen frames at 4 bytes are not noted.
            if (e.geometry && e.geometry->bytes_per_pixel == 8)
                text += "; taken as " + describe_size(e.geometry->size) +
                        " at 8 bytes a pixel, as a 16-bit source gives, though it may as well be two 8-bit frames' "
                        "worth of bytes, as a still image that held two pictures gives";
            else if (e.geometry)
                text += "; taken as " + describe_size(e.geometry->size) + " (--size)";
            else if (!option_size)
                text += "; give --size WxH to extract or preview them";
            else
                text += "; " + unsized_frame_advice(bytes, option_size) + " to extract or preview them";
            observer.on_warning(text);
            ++warnings;
        }
        if (others_ > 0) {
            observer.on_warning(count_of(others_, "more frame has", "more frames have") +
                                " further sizes that match no screen frame");
            ++warnings;
        }
        // At most nine: one for each of the eight sizes kept, and one for the rest together.
        return warnings;
    }

private:
    static constexpr std::size_t max_sizes = 8;
    struct entry {
        std::uint64_t frames;
        std::int64_t first;
        // The first frame's geometry serves for all of the entry, because equal byte counts find
        // the same candidate throughout a check.
        std::optional<frame_geometry> geometry;
    };
    std::map<std::uint64_t, entry> sizes_;
    std::uint64_t others_ = 0;
};

// How many indexes of unplayable frames the verdict names.
constexpr std::size_t max_unplayable_examples = 8;

// One check under way: the image, where its findings go, and what it has
// found so far.
struct check_run {
    const image_file& file;
    const check_options& options;
    check_observer& observer;
    check_summary summary;
    odd_sizes odd;

    void defect(std::uint64_t offset, std::string text) {
        ++summary.defects;
        observer.on_defect(image_defect{offset, std::move(text)});
    }
};

// Where the walk over the records stopped: the offset after the last
// complete record, and what it found there.
struct walk_end {
    std::uint64_t offset = image_header_size;
    record_step step;
};

// The header: its fields, and each flag byte that is neither 0 nor 1.
// False when the file is too short to hold one, which ends the check.
bool check_header(check_run& run) {
    if (run.file.size() < image_header_size) {
        run.defect(0, "truncated header: a header is " + std::to_string(image_header_size) +
                          " bytes, the file holds " + count_of(run.file.size(), "byte", "bytes"));
        return false;
    }
    std::uint8_t header_bytes[image_header_size];
    run.file.read_at(0, header_bytes, sizeof header_bytes);
    run.summary.header = reelpack::decode_image_header(header_bytes);
    run.summary.header_complete = true;
    run.observer.on_header(run.summary.header);
    for (const reelpack::header_flag& f : reelpack::header_flags) {
        unsigned value = header_bytes[f.offset];
        if (value > 1)
            run.defect(f.offset, std::string(f.name) + " is " + std::to_string(value) + "; a flag byte must be 0 or 1");
    }
    return true;
}

// The complete record of stored data bytes at offset, its data unpacked
// when decode is set, and its geometry found; the summary keeps the
// geometry's place among the candidates.
record_entry read_record(check_run& run, std::uint64_t offset, std::uint32_t stored, bool decode, bool compressed) {
    record_entry r;
    r.index = run.summary.records;
    r.offset = offset;
    r.stored = stored;
    std::uint8_t choice = 0;
    if (decode) {
        r.decoded = true;
        r.data = stream_record(run.file, r.data_offset(), r.stored, compressed, {});
        if (auto i = r.data.valid ? find_geometry(r.data.unpacked, run.summary.candidates) : std::nullopt) {
            r.geometry = run.summary.candidates[*i];
            choice = static_cast<std::uint8_t>(*i + 1);
        }
    }
    run.summary.geometry_choices.push_back(choice);
    return r;
}

// What a decoded record's data says: no valid gzip file, more than one gzip
// member, a frame the console cannot show, a size that no geometry fits.
void judge_record(check_run& run, const record_entry& r) {
    check_summary& summary = run.summary;
    if (!r.decoded) return;
    if (!r.data.valid) {
        summary.all_decoded = false;
        run.defect(r.data.defect_offset, "record " + std::to_string(r.index) + " (at offset " +
                                             std::to_string(r.offset) + ") is not a valid gzip file: " + r.data.defect);
        return;
    }
    summary.unpacked_total += r.data.unpacked;
    if (r.data.members > 1) {
        ++summary.warnings;
        run.observer.on_warning("record " + std::to_string(r.index) + " holds " + std::to_string(r.data.members) +
                                " gzip members; a player that reads only the first shows a shorter frame");
    }
    if (!is_screen_frame(r.data.unpacked)) {
        run.odd.note(r);
        if (summary.unplayable_frames == 0) summary.first_unplayable_bytes = r.data.unpacked;
        if (summary.unplayable_examples.size() < max_unplayable_examples) summary.unplayable_examples.push_back(r.index);
        ++summary.unplayable_frames;
    }
    if (!r.geometry && !summary.first_unsized_frame) {
        summary.first_unsized_frame = r.index;
        summary.first_unsized_bytes = r.data.unpacked;
    }
}

// The records, in order, each handed to the observer and judged, up to the
// first offset that holds no complete record. With a compress byte that is
// no flag, nobody can say what the records hold, so their data is not
// looked at.
walk_end check_records(check_run& run) {
    const bool decode = run.summary.header.compress <= 1;
    const bool compressed = run.summary.header.compress == 1;
    run.summary.all_decoded = decode;
    walk_end end;
    for (;;) {
        reelpack::throw_if_interrupted();
        end.step = read_record_step(run.file, end.offset);
        if (end.step.kind != record_step::record) return end;
        const record_entry r = read_record(run, end.offset, static_cast<std::uint32_t>(end.step.length), decode, compressed);
        run.observer.on_record(r);
        judge_record(run, r);
        run.summary.stored_total += r.stored;
        ++run.summary.records;
        end.offset = r.end();
    }
}

// The verdict on what follows the last complete record, last_frame against
// the records found, and the warnings about frames of other sizes.
void check_verdict(check_run& run, const walk_end& end) {
    const record_step& step = end.step;
    const std::int32_t last_frame = run.summary.header.last_frame;
    const std::int64_t found = run.summary.records;
    const std::int64_t claimed = std::int64_t{last_frame} + 1;
    const std::int64_t expected_last_frame = found > 0 ? found - 1 : 0;
    const std::string record_name = "record " + std::to_string(found);
    const bool last_frame_fits = last_frame >= 0;
    bool mismatch = false;
    if (step.kind == record_step::end) {
        if (found == 0)
            run.defect(end.offset, "no record: the image ends after its header and holds no frame; last_frame 0 "
                                   "stands for one record as well as for none, so to the console it is an image "
                                   "whose frame 0 is missing");
        mismatch = last_frame != expected_last_frame;
    } else if (last_frame_fits && found >= claimed) {
        // last_frame's records are all there; what follows is no record.
        run.defect(end.offset, count_of(step.remaining, "byte", "bytes") + " after the last record");
        mismatch = found > claimed;
    } else {
        if (step.kind == record_step::short_length_field)
            run.defect(end.offset, "truncated record: " + record_name + " needs a 4-byte length field, only " +
                                       count_of(step.remaining, "byte remains", "bytes remain"));
        else if (step.kind == record_step::negative_length)
            run.defect(end.offset,
                       "negative length: " + record_name + " says " + std::to_string(step.length) + " data bytes");
        else
            run.defect(end.offset, "truncated record: " + record_name + " says " + std::to_string(step.length) +
                                       " data bytes, only " +
                                       count_of(step.remaining - record_length_size, "byte remains", "bytes remain"));
        mismatch = !last_frame_fits;
    }
    if (mismatch)
        run.defect(reelpack::last_frame_offset,
                   "last_frame is " + std::to_string(last_frame) + ", but the image holds " +
                       count_of(static_cast<std::uint64_t>(found), "record", "records") + " (last_frame " +
                       std::to_string(expected_last_frame) + ")");
    if (step.kind != record_step::end) run.summary.all_decoded = false;
    run.summary.warnings += run.odd.report(run.observer, run.options.option_size);
}

}  // namespace

check_summary check_image(const image_file& file, const check_options& options, check_observer& observer) {
    check_run run{file, options, observer, {}, {}};
    run.summary.file_size = file.size();
    run.summary.candidates = geometry_candidates(options.option_size);
    if (!check_header(run)) return run.summary;
    const walk_end end = check_records(run);
    check_verdict(run, end);
    return run.summary;
}

// An index out of range is treated like a record without a geometry, so both end in the same
// failure. Taking 1 off undoes the offset given when the choice was stored.
frame_geometry check_summary::frame_geometry_of(std::int64_t index) const {
    std::uint8_t choice = index >= 0 && static_cast<std::uint64_t>(index) < geometry_choices.size()
                              ? geometry_choices[static_cast<std::size_t>(index)]
                              : 0;
    if (choice == 0) throw reelpack::run_failure("frame " + std::to_string(index) + " has no known geometry");
    return candidates[choice - 1];
}

}  // namespace reelinspect
