#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace

void convert_frames(run_settings& settings, created_files& files) {
    if (settings.mode <= 0) return;
    print_line("converting...");
    walk_frames(settings.pattern, "", [&](std::int32_t n, const std::string& source) {
        print_line("converting " + source);
        std::string output = form_frame_name(raw_frame_pattern, n);
        require_frame_output(output);
        note_created(files, output);
        try {
            program_outcome outcome = run_program("convert", conversion_arguments(settings.mode, source, output));
            if (!succeeded(outcome))
                throw run_failure("convert failed on " + source + " (" + describe_outcome(outcome) + ")");
            if (!name_taken(output)) throw run_failure("convert left no " + output + " from " + source);
        } catch (const run_failure&) {
            keep_failed_input(files, source);
            throw;
        }
        if (settings.gif > 0) {
            remove_file(source);
            forget_created(files, source);
        }
    });
    print_line("...done");
    settings.mode = 1;
}

}  // namespace reelpack
