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
// instead; "960x544!" forces that size whatever the source's shape.
const char* forced_geometry(frame_size size) {
    return size == frame_size::screen ? "960x544!" : "960x128!";
}

// The converter's arguments after the program name for one frame. The
// console reads 4 bytes a pixel: "-depth 8" keeps a 16-bit source from
// giving 8.
std::vector<std::string> conversion_arguments(frame_size size, const std::string& source, const std::string& output) {
    if (size == frame_size::own) return {converter_file_argument(source), "-depth", "8", output};
    return {converter_file_argument(source), "-resize", forced_geometry(size), "-depth", "8", output};
}

// One frame's conversion: convert turns source into frame_N.rgba. When it
// has, its size is noted in sizes, under the name of the user's file that
// it comes from (origin), and a split frame of a GIF run (a working file)
// is removed.
started_step begin_conversion(frame_size size, bool working_input, const frame_pattern& raw_frames, std::int32_t n,
                              const std::string& source, const std::string& origin, working_ledger& ledger,
                              frame_size_tally& sizes) {
    print_line("converting " + source);
    std::string output = raw_frames.name(n);
    require_frame_output(output);
    ledger.note_created(output);
    started_step step;
    step.end = [&ledger, &sizes, working_input, source, origin, output](const program_outcome& outcome) {
        finish_frame_step(ledger, "convert", outcome, source, output, working_input);
        sizes.note_file(output, origin);
    };
    step.child = keeping_input_on_failure(
        ledger, source, [&] { return start_program("convert", conversion_arguments(size, source, output)).child; });
    return step;
}

}  // namespace

frame_series convert_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger) {
    if (!converted(settings)) return frames;
    print_line("converting...");
    const frame_pattern raw_frames(raw_frame_pattern);
    frame_size_tally sizes;
    // The split frames of a GIF are working files: the user knows the GIF.
    const std::string gif = settings.input == input_kind::gif ? frame_pattern(settings.pattern).name(0) : "";
    std::int32_t count =
        run_frame_steps(frames.pattern, step_limit(settings), [&](std::int32_t n, const std::string& source) {
            return begin_conversion(settings.size, frames.working, raw_frames, n, source, gif.empty() ? source : gif,
                                    ledger, sizes);
        });
    print_line("...done");
    sizes.warn();
    return frame_series{raw_frames, count, true};
}

}  // namespace reelpack
