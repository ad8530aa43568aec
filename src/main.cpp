// reelpack: builds boot_animation.img from an animated GIF, a numbered
// series of still images or a numbered series of raw frames.

#include <exception>

#include "cli/parse_command_line.h"
#include "cli/usage_texts.h"
#include "frames/stages.h"
#include "image/combine_frames.h"
#include "run/exit_status.h"
#include "run/interrupt.h"
#include "run/messages.h"
#include "run/preflight.h"
#include "run/working_files.h"

using namespace reelpack;

int main(int argc, char** argv) {
    parsed_command_line parsed = parse_command_line(argc, argv);
    if (parsed.verdict != command_line_verdict::accepted) {
        print_text(parsed.verdict == command_line_verdict::first_usage ? first_usage_text : second_usage_text);
        std::fflush(stdout);
        return exit_usage;
    }
    run_settings settings = parsed.settings;
    install_interrupt_handlers();
    created_files files;
    try {
        check_before_stages(settings);
        extract_gif_frames(settings, files);
        convert_frames(settings, files);
        compress_frames(settings, files);
        combine_frames(settings, files);
        flush_output();
        return exit_image_written;
    } catch (const run_failure& failure) {
        remove_created(files);
        report_error(failure.what());
    } catch (const std::exception& error) {
        remove_created(files);
        report_error(std::string("internal error: ") + error.what());
    }
    return exit_failure;
}
