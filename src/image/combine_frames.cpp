#include "image/combine_frames.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/interruption.h"
#include "files/name_changes.h"
#include "image/frame_size_tally.h"
#include "image/image_format.h"
#include "image/record_order.h"
#include "names/frame_file.h"
#include "names/frame_pattern.h"
#include "names/working_names.h"

namespace reelpack {

namespace {

const std::string image_name = image_file_name;

}  // namespace

image_made combine_frames(const run_settings& settings, const frame_series& records, working_ledger& ledger,
                          image_under_way* under_way) {
    print_line("creating output file [" + image_name + "]");
    std::optional<image_under_way> own;
    if (!under_way) under_way = &own.emplace(settings);
    image_under_way& image = *under_way;
    image.start();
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
    // The records that the compression handed over early are in the image
    // already (only ever in index order, each once): their lines come now,
    // then a failure of the next one, and the walk goes on after them.
    const std::int32_t early = image.early_records();
    for (std::int32_t n = 0; n < early; ++n) print_line("adding " + records.pattern.name(n));
    if (image.early_failure()) {
        print_line("adding " + records.pattern.name(early));
        std::rethrow_exception(image.early_failure());
    }
    std::int32_t count = walk_frames(
        records.pattern,
        [&](std::int32_t, const std::string& record) {
            if (!reordered) print_line("adding " + record);
            if (users_raw_frames) sizes.note_file(record);
            if (same_file(record, image_name))
                throw run_failure(quoted(record) + " is " + image_name + " itself, which the run replaces");
            if (!reordered) image.append(record, remove_as_written);
            packed.push_back(record);
        },
        early, walk_end(records));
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
            image.append(record, remove_as_written && last_use[static_cast<std::size_t>(order[at])] == at);
        }
        written = static_cast<std::int64_t>(order.size());
        if (settings.boomerang && count == 1)
            hold_warning("-boomerang is given one frame, which has no way back: the image holds it alone");
    }

    // The transcript so far must reach its reader while the earlier image
    // still stands: a reader that has gone fails the run here, before
    // anything is replaced.
    flush_output();
    throw_if_interrupted();
    image.commit(written);
    image_made made;
    made.bytes = image.bytes();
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
