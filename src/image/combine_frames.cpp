#include "image/combine_frames.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/copy_range.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/interruption.h"
#include "files/name_changes.h"
#include "files/new_file.h"
#include "image/frame_size_tally.h"
#include "image/image_format.h"
#include "image/record_order.h"
#include "names/frame_file.h"
#include "names/frame_pattern.h"
#include "names/pacing_copies.h"
#include "names/working_names.h"

namespace reelpack {

namespace {

const std::string image_name = image_file_name;

// Appends one record: the length, then the record file's bytes; returns
// the bytes that it added to the image.
std::uint64_t append_record(new_file& image, const std::string& record) {
    input_file in(record);
    std::int64_t length = static_cast<std::int64_t>(in.size());
    if (length > max_record_length)
        throw run_failure(quoted(record) + " is " + std::to_string(length) +
                          " bytes long; a record holds at most 2147483647 bytes");
    std::uint8_t field[record_length_size];
    put_le32(field, static_cast<std::int32_t>(length));
    image.append(field, sizeof field);
    std::int64_t copied = append_copy(in, image, length);
    if (copied != length || static_cast<std::int64_t>(in.current_size()) != length)
        throw run_failure(quoted(record) + " changed its size while it was being packed");
    return record_length_size + static_cast<std::uint64_t>(length);
}

// True when bytes, the first count bytes of a file, may be the start of an
// image as this stage writes it: the header's last-frame index is not
// negative and its flags are 0 or 1, the first record's length is not
// negative, and a compressed image's first record starts as gzip data does.
// A temporary image that a killed run left may end anywhere, even before
// its first byte.
bool plausible_image_start(const std::uint8_t* bytes, std::size_t count) {
    if (count >= last_frame_offset + 4 && get_le32(bytes + last_frame_offset) < 0) return false;
    for (const header_flag& flag : header_flags)
        if (count > flag.offset && bytes[flag.offset] > 1) return false;
    const std::size_t record = image_header_size;
    if (count >= record + record_length_size && get_le32(bytes + record) < 0) return false;
    // A compressed image's first record is a gzip file, which starts 1f 8b.
    if (count > compress_offset && bytes[compress_offset] == 1 && count >= record + record_length_size) {
        static const std::uint8_t gzip_magic[2] = {0x1f, 0x8b};
        const std::int64_t length = get_le32(bytes + record);
        const std::size_t data = record + record_length_size;
        for (std::size_t i = 0; i < 2 && static_cast<std::int64_t>(i) < length && data + i < count; ++i)
            if (bytes[data + i] != gzip_magic[i]) return false;
    }
    return true;
}

// Removes the temporary images that killed runs left, and names once,
// after the run, those of that name that it cannot prove to be such.
void sweep_abandoned_images() {
    std::vector<std::string> kept = remove_abandoned_temporaries(image_name, plausible_image_start);
    if (kept.empty()) return;
    std::string names;
    for (const std::string& name : kept) names += (names.empty() ? "" : ", ") + quoted(name);
    hold_warning(names + (kept.size() == 1 ? " has" : " have") +
                 " the name shape of reelpack's temporary image, but reelpack cannot tell that it made " +
                 (kept.size() == 1 ? "it, so it stays" : "them, so they stay") + " where " +
                 (kept.size() == 1 ? "it is" : "they are"));
}

}  // namespace

image_made combine_frames(const run_settings& settings, const frame_series& records, working_ledger& ledger) {
    print_line("creating output file [" + image_name + "]");
    // A temporary image that a killed run left behind goes first, and so do
    // the copies that a run killed while it paced a GIF left. No other run
    // writes here meanwhile: the run holds the working directory's lock.
    sweep_abandoned_images();
    sweep_abandoned_pacing_copies();
    new_file image(image_name);

    image_header header;
    header.last_frame = 0;
    header.loop = settings.loop;
    header.compress = settings.compress;
    header.nopreload = settings.nopreload;
    header.slowmode = settings.slowmode;
    auto header_bytes = encode_image_header(header);
    image.append(header_bytes.data(), header_bytes.size());
    image_made made;
    made.bytes = header_bytes.size();
    print_line("combining [" + image_name + "]...");

    // This run's working records are exactly those that the stage before
    // made; the user's raw frames are walked as they stand. The user's raw
    // frames packed as they are, uncompressed, have the sizes that the
    // console gets.
    const bool users_raw_frames = !converted(settings) && !settings.compress;
    frame_size_tally sizes;
    std::vector<std::string> packed;
    // With -reverse, -boomerang or -hold the frames are found first and
    // then written in their order, a frame file as often as the order
    // names it; otherwise each is written as it is found.
    const bool reordered = reorders_records(settings);
    // A -parallel run removes each compressed record (a working file) once
    // the image holds it for the last time, so that the disk never holds
    // the image and every compressed frame at once; a run without it
    // removes them after the image has replaced the earlier one.
    const bool remove_as_written = settings.parallel && settings.compress;
    std::int32_t count = walk_frames(
        records.pattern,
        [&](std::int32_t, const std::string& record) {
            if (!reordered) print_line("adding " + record);
            if (users_raw_frames) sizes.note_file(record);
            if (same_file(record, image_name))
                throw run_failure(quoted(record) + " is " + image_name + " itself, which the run replaces");
            if (!reordered) made.bytes += append_record(image, record);
            if (!reordered && remove_as_written) remove_quietly(record);
            packed.push_back(record);
        },
        0, walk_end(records));
    // A working record that vanished is named as such, the first one too.
    check_series_walked(records, count);
    if (count == 0) throw run_failure("no frames to pack: " + quoted(records.pattern.name(0)) + " does not exist");

    std::int64_t written = count;
    if (reordered) {
        const std::vector<std::int32_t> order = record_order(settings, count);
        if (static_cast<std::int64_t>(order.size()) - 1 > INT32_MAX)
            throw run_failure(std::to_string(order.size()) + " records are more than an image holds (2147483648)");
        // Where each record is written for the last time.
        std::vector<std::size_t> last_use(packed.size(), 0);
        for (std::size_t at = 0; at < order.size(); ++at) last_use[static_cast<std::size_t>(order[at])] = at;
        for (std::size_t at = 0; at < order.size(); ++at) {
            const std::string& record = packed[static_cast<std::size_t>(order[at])];
            print_line("adding " + record);
            throw_if_interrupted();
            made.bytes += append_record(image, record);
            if (remove_as_written && last_use[static_cast<std::size_t>(order[at])] == at) remove_quietly(record);
        }
        written = static_cast<std::int64_t>(order.size());
        if (settings.boomerang && count == 1)
            hold_warning("-boomerang is given one frame, which has no way back: the image holds it alone");
    }

    std::uint8_t field[4];
    put_le32(field, static_cast<std::int32_t>(written - 1));
    image.write_at(last_frame_offset, field, sizeof field);
    // The transcript so far must reach its reader while the earlier image
    // still stands: a reader that has gone fails the run here, before
    // anything is replaced.
    flush_output();
    throw_if_interrupted();
    image.commit_replacing();
    // The compressed records are removed only now that the image holds them
    // (a -parallel run has removed them already). Whatever else the run made
    // is final now: raw frames of a "-nocompress" run stay where they are.
    if (settings.compress && !remove_as_written)
        for (const std::string& record : packed) remove_quietly(record);
    ledger.commit();
    // The run has succeeded; a last line that cannot be written does not
    // undo that.
    print_line("...done [" + image_name + "]");
    sizes.warn();
    try {
        flush_output();
    } catch (const run_failure&) {
    }
    made.records = written;
    return made;
}

}  // namespace reelpack
