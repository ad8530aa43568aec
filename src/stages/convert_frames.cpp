#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/messages.h"
#include "files/file_status.h"
#include "files/name_changes.h"
#include "image/frame_size_tally.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "sources/still_image_count.h"
#include "arguments/conversion_arguments.h"
#include "stages/frame_compression.h"
#include "stages/frame_conversion.h"
#include "stages/frame_steps.h"
#include "arguments/program_arguments.h"
#include "stages/stages.h"
#include "tools/start_tool.h"

namespace reelpack {

started_step begin_conversion(const run_settings& settings, bool working_input, const frame_pattern& raw_frames,
                              std::int32_t n, const std::string& source, const std::string& origin,
                              working_ledger& ledger, frame_size_tally& sizes, several_images_tally& stills,
                              const line_sink& say) {
    say("converting " + source);
    std::string output = raw_frames.name(n);
    require_frame_output(output);
    if (settings.input == input_kind::still_images) stills.note(source, still_image_count(source));
    // Only -crop needs the picture's size, and only a resize crops.
    std::optional<picture_size> size;
    if (settings.size != frame_sizing::own && settings.fit == fitting::crop) size = read_picture_size(source);
    ledger.note_created(output);
    // An earlier run's frame there goes first, so that convert makes a new
    // file rather than write into that one, which a link made since the
    // checks before the run may share with a file of another name.
    remove_file(output);
    started_step step;
    step.end = [&ledger, &sizes, working_input, source, origin, output](const program_outcome& outcome) {
        finish_frame_step(ledger, "convert", outcome, source, output, working_input);
        sizes.note_file(output, origin);
    };
    step.child = start_tool("convert", conversion_arguments(settings, source, output, size)).child;
    return step;
}

frame_series convert_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger) {
    // The split of a -parallel GIF run converted and compressed each frame
    // while it went on, and has said this stage's lines.
    if (frames.compressed) return frames;
    print_line("converting...");
    const frame_pattern raw_frames(raw_frame_pattern);
    frame_size_tally sizes;
    several_images_tally stills;
    // The split frames of a GIF are working files: the user knows the GIF,
    // which the split names as the file that every frame was made from.
    const std::string gif = frames.working && frames.made_from ? frames.made_from->name(0) : "";
    const std::optional<frame_pattern> made_from = frames.working ? frames.made_from : frames.pattern;
    // With -parallel, and no pacing between the two stages, each frame is
    // compressed as soon as it is converted, while later frames are
    // converted; the compression's lines wait for its turn, after the
    // conversion's, so that the transcript is that of one stage after the
    // other.
    const bool flowing = settings.parallel && settings.compress && !paced_gif(settings);
    std::vector<std::string> compression_lines;
    follow_beginning compress_next;
    if (flowing)
        compress_next = [&](std::int32_t n) {
            return begin_compression(raw_frames.name(n), true, made_from ? made_from->name(n) : "", ledger,
                                     [&](const std::string& line) { compression_lines.push_back(line); });
        };
    // The split frames of a GIF run are exactly those that the split made.
    std::int32_t count = 0;
    std::optional<run_failure> compression_failure;
    std::int32_t begun = 0;  // the frames whose conversion has begun
    try {
        count = run_frame_steps(
            frames.pattern, step_limit(settings),
            [&](std::int32_t n, const std::string& source) {
                begun = n + 1;
                return begin_conversion(settings, frames.working, raw_frames, n, source, gif.empty() ? source : gif,
                                        ledger, sizes, stills, print_line);
            },
            walk_end(frames), compress_next);
    } catch (const second_step_failure& failure) {
        // Every frame was converted; the compression's failure comes after
        // the conversion's end and the compression's lines, as it would in
        // a run of one stage after the other.
        compression_failure = failure;
        count = begun;
    }
    check_series_walked(frames, count);
    print_line("...done");
    stills.warn();
    // A paced GIF's frames are counted once they are paced, copies too.
    if (!paced_gif(settings)) sizes.warn();
    if (!flowing) return frame_series{raw_frames, count, true, made_from};
    print_line("compressing...");
    for (const std::string& line : compression_lines) print_line(line);
    if (compression_failure) throw *compression_failure;
    check_series_walked(frame_series{raw_frames, count, true}, count);
    print_line("...done");
    frame_series compressed{raw_frames.with_suffix(compressed_suffix), count, true};
    compressed.compressed = true;
    return compressed;
}

}  // namespace reelpack
