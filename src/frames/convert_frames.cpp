#include <cstdint>
#include <string>
#include <vector>

#include "frames/frame_steps.h"
#include "frames/run_program.h"
#include "frames/stages.h"
#include "image/image_format.h"
#include "run/frame_file.h"
#include "run/frame_name.h"
#include "run/messages.h"

namespace reelpack {

namespace {

// "960x544!": the screen's width and height, whatever the source's shape.
std::string forced_size(std::uint32_t height) {
    return std::to_string(screen_width) + "x" + std::to_string(height) + "!";
}

// The converter's arguments after the program name for one frame.
std::vector<std::string> conversion_arguments(std::int32_t mode, const std::string& source,
                                              const std::string& output) {
    if (mode == 2) return {converter_file_argument(source), "-resize", forced_size(full_height), output};
    if (mode == 3) return {converter_file_argument(source), "-resize", forced_size(strip_height), output};
    return {converter_file_argument(source), output};
}

// One frame's conversion: convert turns source into frame_N.rgba. When it
// has, a split frame of a GIF run (split_frame) is removed.
started_step begin_conversion(std::int32_t mode, bool split_frame, std::int32_t n, const std::string& source,
                              created_files& files) {
    print_line("converting " + source);
    std::string output = form_frame_name(raw_frame_pattern, n);
    require_frame_output(output);
    note_created(files, output);
    started_step step;
    step.end = [&files, split_frame, source, output](const program_outcome& outcome) {
        finish_frame_step(files, "convert", outcome, source, output, split_frame);
    };
    step.child = keeping_input_on_failure(
        files, source, [&] { return start_program("convert", conversion_arguments(mode, source, output)); });
    return step;
}

}  // namespace

void convert_frames(run_settings& settings, created_files& files) {
    if (settings.mode <= 0) return;
    print_line("converting...");
    const std::int32_t mode = settings.mode;
    const bool split_frames = settings.gif > 0;
    run_frame_steps(settings.pattern, "", step_limit(settings), [&](std::int32_t n, const std::string& source) {
        return begin_conversion(mode, split_frames, n, source, files);
    });
    print_line("...done");
    settings.mode = 1;
}

}  // namespace reelpack
