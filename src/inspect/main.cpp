// reelinspect: checks a boot animation image, reports what the console will
// play, and on request writes its frames as PNG files or a preview.

#include <exception>
#include <optional>

#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "image/image_file.h"
#include "inspect/extract_frames.h"
#include "inspect/frame_png.h"
#include "inspect/image_check.h"
#include "inspect/inspect_command_line.h"
#include "inspect/inspect_console.h"
#include "inspect/inspect_exit_status.h"
#include "inspect/inspect_report.h"
#include "inspect/player/write_player.h"
#include "inspect/preview/write_preview.h"
#include "os/interrupt.h"
#include "os/startup.h"
#include "process/program.h"
#include "tools/program_choice.h"
#include "version.h"

using namespace reelinspect;

namespace {

// Refuses, before anything is written, what the image cannot give, and
// plans the preview, if any.
std::optional<preview_plan> check_outputs_possible(const inspect_options& options, const check_summary& summary) {
    // The checks run from the image to the target to the outside program, and the first that fails
    // is the one reported. All of them come before extract_frames or write_preview is called, so a
    // refusal here leaves no output behind.
    if (!summary.well_formed())
        throw reelpack::run_failure(reelpack::quoted(options.image) + " is malformed; nothing was extracted or previewed");
    // Set when a frame's unpacked byte count matches no known frame size, so its width and height
    // cannot be told. The byte count goes into both the message and the advice.
    if (summary.first_unsized_frame)
        throw reelpack::run_failure("frame " + std::to_string(*summary.first_unsized_frame) + " unpacks to " +
                                    std::to_string(summary.first_unsized_bytes) +
                                    " bytes, which fits neither " + screen_sizes_text() + "; " +
                                    unsized_frame_advice(summary.first_unsized_bytes, options.size));
    if (options.preview_file && preview_kind_of(*options.preview_file) == preview_kind::unknown)
        throw reelpack::run_failure("cannot write the preview " + reelpack::quoted(*options.preview_file) +
                                    ": its name must end in " + preview_endings_text);
    if (options.preview_file && reelpack::entry_exists(*options.preview_file))
        throw reelpack::run_failure(reelpack::quoted(*options.preview_file) + " already exists; reelinspect does not write over files");
    // Needed for extraction alone as well as for a preview, so it is looked up before the preview
    // test below. An empty path means that no program can be used, and problem then holds the text
    // to report.
    reelpack::program_choice converter = reelpack::choose_program(converter_program);
    if (converter.path.empty()) throw reelpack::run_failure(converter.problem);
    // An empty result means extraction only; the caller then skips write_preview.
    if (!options.preview_file) return std::nullopt;
    return plan_preview(summary, *options.preview_file, options.all_frames);
}

// Runs the whole program and returns its exit status: 2 for a wrong command line, 1 for a
// malformed image or a failed step, 0 otherwise. A run goes through parsing, the early player
// checks, the image check with its report, and then the requested outputs.
int run_reelinspect(int argc, char** argv) {
    reelpack::set_program_name("reelinspect");
    reelpack::set_live_line_stream(reelpack::live_line_stream::standard_output);
    parsed_inspect_command_line parsed = parse_inspect_command_line(argc, argv);
    // Help and version are answered before the interrupt handlers are installed and before an
    // image is opened.
    if (parsed.verdict == inspect_command_line_verdict::help || parsed.verdict == inspect_command_line_verdict::version) {
        if (parsed.verdict == inspect_command_line_verdict::help)
            print_text(inspect_usage_text);
        else
            print_line("reelinspect " REELPACK_VERSION);
        // This flush stands outside the main try block below, so it needs its own handler to turn
        // a failed write of the help or version text into exit status 1.
        try {
            flush_output();
        } catch (const reelpack::run_failure& failure) {
            reelpack::report_failure(failure);
            return exit_failure;
        }
        return exit_well_formed;
    }
    if (parsed.verdict == inspect_command_line_verdict::usage_error) {
        report_usage_error(parsed.error, inspect_usage_text);
        return exit_usage_error;
    }
    const inspect_options& options = parsed.options;
    // Also ignores SIGPIPE: a convert that stops reading, or a closed
    // standard output, shows as a failed write.
    reelpack::install_interrupt_handlers();
    try {
        reelpack::image_file file(options.image);
        // Runs before the report begins, so a page that cannot be written is refused without a
        // report being printed first.
        if (options.player_file) check_player_target(file, *options.player_file);
        report_printer report(options.image);
        report.begin(file.size());
        check_options check;
        check.option_size = options.size;
        // The check calls back into report as it goes, so the table and the defects come out
        // during this call; the returned summary drives finish and every later decision.
        check_summary summary = check_image(file, check, report);
        report.finish(summary);
        // Throws for a malformed image, so with a player page requested the steps below see only
        // well-formed images.
        if (options.player_file) check_player_possible(file, summary);
        if (options.extract_dir || options.preview_file) {
            const std::optional<preview_plan> preview = check_outputs_possible(options, summary);
            // The frames are removed again unless the preview, too, is made.
            extracted_frames extracted;
            // Held back until keep() has run: if the preview fails, no line on standard output
            // claims frames that are removed again.
            std::string preview_line;
            if (options.extract_dir) extract_frames(file, summary, *options.extract_dir, extracted);
            if (preview) preview_line = write_preview(file, summary, *preview);
            extracted.keep();
            if (options.extract_dir) print_line(extracted.report_line());
            if (options.preview_file) print_line(preview_line);
        }
        // Comes after the frames are kept, so a failure while writing the page does not take the
        // extracted frames away.
        if (options.player_file) print_line(write_player(file, *options.player_file, options.size));
        // Buffered output can fail as late as this. Flushing inside the try block turns such a
        // failure into exit status 1 instead of a false success.
        flush_output();
        // A malformed image with no output requested ends here: its report is complete, but the
        // status is still 1.
        return summary.well_formed() ? exit_well_formed : exit_failure;
    } catch (const reelpack::run_failure& failure) {
        reelpack::report_failure(failure);
    } catch (const std::exception& error) {
        // Catches what is not a run_failure, such as std::bad_alloc, so that it ends as a reported
        // error with status 1 and not in std::terminate.
        report_error(std::string("internal error: ") + error.what());
    }
    return exit_failure;
}

}  // namespace

// The one place that knows the platform: Windows starts a program by wmain
// with the wide command line, which becomes UTF-8 arguments here.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return reelpack::run_with_utf8_arguments(argc, argv, run_reelinspect); }
#else
int main(int argc, char** argv) { return run_reelinspect(argc, argv); }
#endif
