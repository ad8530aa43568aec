#include <cstdint>
#include <string>
#include <vector>

#include "console/messages.h"
#include "frames/frame_steps.h"
#include "frames/program_arguments.h"
#include "frames/stages.h"
#include "names/frame_file.h"
#include "names/frame_sizes.h"
#include "names/working_names.h"

namespace reelpack {

namespace {

// The console's screen, and the strip at its bottom that a frame may fill
// instead.
const char* screen_geometry(frame_size size) { return size == frame_size::screen ? "960x544" : "960x128"; }

// The converter's arguments after the program name for one frame. The
// console reads 4 bytes a pixel: "-depth 8" keeps a 16-bit source from
// giving 8. A resize gives exactly the screen's size in every fitting:
// "WxH!" forces it whatever the source's shape; -fit scales the whole
// picture into it and pads the rest with black, centred; -crop scales it
// to cover the screen ("^") and cuts what sticks out, centred. -extent
// lays the picture over a canvas of the background colour, so -crop names
// black too: the converter's default, white, would turn every transparent
// pixel of a logo white, where -fit and the black screen show black.
// -pixelart picks the nearest source pixel ("-filter point") for each.
std::vector<std::string> conversion_arguments(const run_settings& settings, const std::string& source,
                                              const std::string& output) {
    std::vector<std::string> args = {converter_file_argument(source)};
    if (settings.size != frame_size::own) {
        const std::string screen = screen_geometry(settings.size);
        if (settings.pixelart) args.insert(args.end(), {"-filter", "point"});
        switch (settings.fit) {
            case fitting::stretch:
                args.insert(args.end(), {"-resize", screen + "!"});
                break;
            case fitting::fit:
                args.insert(args.end(), {"-resize", screen, "-background", "black", "-gravity", "center", "-extent",
                                         screen});
                break;
            case fitting::crop:
                args.insert(args.end(), {"-resize", screen + "^", "-background", "black", "-gravity", "center",
                                         "-extent", screen});
                break;
        }
    }
    args.insert(args.end(), {"-depth", "8", output});
    return args;
}

// One frame's conversion: convert turns source into frame_N.rgba. When it
// has, its size is noted in sizes, under the name of the user's file that
// it comes from (origin), and a split frame of a GIF run (a working file)
// is removed.
started_step begin_conversion(const run_settings& settings, bool working_input, const frame_pattern& raw_frames,
                              std::int32_t n, const std::string& source, const std::string& origin,
                              working_ledger& ledger, frame_size_tally& sizes) {
    print_line("converting " + source);
    std::string output = raw_frames.name(n);
    require_frame_output(output);
    ledger.note_created(output);
    started_step step;
    step.end = [&ledger, &sizes, working_input, source, origin, output](const program_outcome& outcome) {
        finish_frame_step(ledger, "convert", outcome, source, output, working_input);
        sizes.note_file(output, origin);
    };
    step.child = start_program("convert", conversion_arguments(settings, source, output)).child;
    return step;
}

}  // namespace

frame_series convert_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger) {
    // A video's frames come raw from ffmpeg.
    if (!converted(settings) || settings.input == input_kind::video) return frames;
    print_line("converting...");
    const frame_pattern raw_frames(raw_frame_pattern);
    frame_size_tally sizes;
    // The split frames of a GIF are working files: the user knows the GIF.
    const std::string gif = settings.input == input_kind::gif ? frame_pattern(settings.pattern).name(0) : "";
    // The split frames of a GIF run are exactly those that the split made.
    std::int32_t count = run_frame_steps(
        frames.pattern, step_limit(settings),
        [&](std::int32_t n, const std::string& source) {
            return begin_conversion(settings, frames.working, raw_frames, n, source, gif.empty() ? source : gif,
                                    ledger, sizes);
        },
        walk_end(frames));
    check_series_walked(frames, count);
    print_line("...done");
    sizes.warn();
    return frame_series{raw_frames, count, true, frames.working ? frames.made_from : frames.pattern};
}

}  // namespace reelpack
