#include "inspect/image_check.h"

#include <map>

#include "files/interruption.h"
#include "console/messages.h"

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
        if (sizes_.size() == max_sizes) {
            ++others_;
            return;
        }
        sizes_.emplace(r.data.unpacked, entry{1, r.index, r.geometry});
    }

    unsigned report(check_observer& observer, const std::optional<frame_size>& option_size) const {
        unsigned warnings = 0;
        for (const auto& [bytes, e] : sizes_) {
            std::string text = count_of(e.frames, "frame", "frames") + " (the first is frame " +
                               std::to_string(e.first) + (e.frames == 1 ? ") unpacks to " : ") unpack to ") +
                               count_of(bytes, "byte", "bytes") +
                               ", which matches neither " + screen_sizes_text("x4") + ", the screen frames";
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
        return warnings;
    }

private:
    static constexpr std::size_t max_sizes = 8;
    struct entry {
        std::uint64_t frames;
        std::int64_t first;
        std::optional<frame_geometry> geometry;
    };
    std::map<std::uint64_t, entry> sizes_;
    std::uint64_t others_ = 0;
};

// How many indexes of unplayable frames the verdict names.
constexpr std::size_t max_unplayable_examples = 8;

}  // namespace

check_summary check_image(const image_file& file, const check_options& options, check_observer& observer) {
    check_summary summary;
    summary.file_size = file.size();
    summary.candidates = geometry_candidates(options.option_size);
    auto defect = [&](std::uint64_t offset, std::string text) {
        ++summary.defects;
        observer.on_defect(image_defect{offset, std::move(text)});
    };

    if (file.size() < image_header_size) {
        defect(0, "truncated header: a header is " + std::to_string(image_header_size) + " bytes, the file holds " +
                      count_of(file.size(), "byte", "bytes"));
        return summary;
    }
    std::uint8_t header_bytes[image_header_size];
    file.read_at(0, header_bytes, sizeof header_bytes);
    const image_header header = reelpack::decode_image_header(header_bytes);
    summary.header_complete = true;
    summary.header = header;
    observer.on_header(header);
    for (const reelpack::header_flag& f : reelpack::header_flags) {
        unsigned value = header_bytes[f.offset];
        if (value > 1)
            defect(f.offset, std::string(f.name) + " is " + std::to_string(value) + "; a flag byte must be 0 or 1");
    }
    // With a compress byte that is no flag, nobody can say what the records
    // hold, so their data is not looked at.
    const bool decode = header.compress <= 1;
    const bool compressed = header.compress == 1;

    odd_sizes odd;
    summary.all_decoded = decode;
    std::uint64_t offset = image_header_size;
    record_step step;
    for (;;) {
        reelpack::throw_if_interrupted();
        step = read_record_step(file, offset);
        if (step.kind != record_step::record) break;
        record_entry r;
        r.index = summary.records;
        r.offset = offset;
        r.stored = static_cast<std::uint32_t>(step.length);
        std::uint8_t choice = 0;
        if (decode) {
            r.decoded = true;
            r.data = stream_record(file, r.data_offset(), r.stored, compressed, {});
            if (auto i = r.data.valid ? find_geometry(r.data.unpacked, summary.candidates) : std::nullopt) {
                r.geometry = summary.candidates[*i];
                choice = static_cast<std::uint8_t>(*i + 1);
            }
        }
        summary.geometry_choices.push_back(choice);
        observer.on_record(r);
        if (r.decoded && !r.data.valid) {
            summary.all_decoded = false;
            defect(r.data.defect_offset, "record " + std::to_string(r.index) + " (at offset " +
                                             std::to_string(r.offset) + ") is not a valid gzip file: " + r.data.defect);
        }
        if (r.decoded && r.data.valid) {
            summary.unpacked_total += r.data.unpacked;
            if (r.data.members > 1) {
                ++summary.warnings;
                observer.on_warning("record " + std::to_string(r.index) + " holds " + std::to_string(r.data.members) +
                                    " gzip members; a player that reads only the first shows a shorter frame");
            }
            if (!is_screen_frame(r.data.unpacked)) {
                odd.note(r);
                if (summary.unplayable_frames == 0) summary.first_unplayable_bytes = r.data.unpacked;
                if (summary.unplayable_examples.size() < max_unplayable_examples)
                    summary.unplayable_examples.push_back(r.index);
                ++summary.unplayable_frames;
            }
            if (!r.geometry && !summary.first_unsized_frame) {
                summary.first_unsized_frame = r.index;
                summary.first_unsized_bytes = r.data.unpacked;
            }
        }
        summary.stored_total += r.stored;
        ++summary.records;
        offset = r.end();
    }

    const std::int64_t found = summary.records;
    const std::int64_t claimed = std::int64_t{header.last_frame} + 1;
    const std::int64_t expected_last_frame = found > 0 ? found - 1 : 0;
    const std::string record_name = "record " + std::to_string(found);
    const std::string holds = "the image holds " + count_of(static_cast<std::uint64_t>(found), "record", "records");
    const bool last_frame_fits = header.last_frame >= 0;
    bool mismatch = false;
    if (step.kind == record_step::end) {
        if (found == 0)
            defect(offset, "no record: the image ends after its header and holds no frame; last_frame 0 stands "
                           "for one record as well as for none, so to the console it is an image whose frame 0 "
                           "is missing");
        mismatch = header.last_frame != expected_last_frame;
    } else if (last_frame_fits && found >= claimed) {
        // last_frame's records are all there; what follows is no record.
        defect(offset, count_of(step.remaining, "byte", "bytes") + " after the last record");
        mismatch = found > claimed;
    } else {
        if (step.kind == record_step::short_length_field)
            defect(offset, "truncated record: " + record_name + " needs a 4-byte length field, only " +
                               count_of(step.remaining, "byte remains", "bytes remain"));
        else if (step.kind == record_step::negative_length)
            defect(offset, "negative length: " + record_name + " says " + std::to_string(step.length) + " data bytes");
        else
            defect(offset, "truncated record: " + record_name + " says " + std::to_string(step.length) +
                               " data bytes, only " +
                               count_of(step.remaining - record_length_size, "byte remains", "bytes remain"));
        mismatch = !last_frame_fits;
    }
    if (mismatch)
        defect(reelpack::last_frame_offset, "last_frame is " + std::to_string(header.last_frame) + ", but " + holds +
                                                " (last_frame " + std::to_string(expected_last_frame) + ")");
    if (step.kind != record_step::end) summary.all_decoded = false;
    summary.warnings += odd.report(observer, options.option_size);
    return summary;
}

frame_geometry check_summary::frame_geometry_of(std::int64_t index) const {
    std::uint8_t choice = index >= 0 && static_cast<std::uint64_t>(index) < geometry_choices.size()
                              ? geometry_choices[static_cast<std::size_t>(index)]
                              : 0;
    if (choice == 0) throw reelpack::run_failure("frame " + std::to_string(index) + " has no known geometry");
    return candidates[choice - 1];
}

}  // namespace reelinspect
