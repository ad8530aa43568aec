// reelpack: builds boot_animation.img from an animated GIF, a numbered
// series of still images or a numbered series of raw frames.

#include <exception>
#include <string>

#include "cli/parse_command_line.h"
#include "cli/usage_texts.h"
#include "console/exit_status.h"
#include "console/messages.h"
#include "console/progress.h"
#include "frames/preflight.h"
#include "frames/stages.h"
#include "image/combine_frames.h"
#include "names/working_ledger.h"
#include "process/interrupt.h"
#include "files/startup.h"
#include "version.h"

using namespace reelpack;

namespace {

// A flag that shapes the resize does nothing with an input type that keeps
// the source's size or packs raw frames: one warning for each such flag.
void warn_about_ignored_flags(const parsed_command_line& parsed, const char* input_type) {
    for (const std::string& flag : parsed.ignored)
        report_warning(flag + " is ignored with " + input_type +
                       ": it acts only where -sp, -lp, -sg or -lg resize the frames");
}

int run_reelpack(int argc, char** argv) {
    set_program_name("reelpack");
    set_progress_stream(progress_stream::standard_error);
    parsed_command_line parsed = parse_command_line(argc, argv);
    if (parsed.verdict == command_line_verdict::help || parsed.verdict == command_line_verdict::version) {
        if (parsed.verdict == command_line_verdict::help)
            print_text(first_usage_text);
        else
            print_line("reelpack " REELPACK_VERSION);
        try {
            flush_output();
        } catch (const run_failure& failure) {
            report_failure(failure);
            return exit_failure;
        }
        return exit_answered;
    }
    if (parsed.verdict != command_line_verdict::accepted) {
        report_error(parsed.reason);
        print_text(parsed.verdict == command_line_verdict::first_usage ? first_usage_text : second_usage_text);
        std::fflush(stdout);
        return exit_usage;
    }
    warn_about_ignored_flags(parsed, argv[1]);
    // Words that change nothing are named, so that a mistyped flag, or a
    // series that the shell expanded into many names, is seen. The first
    // word that is no flag at all says why it is passed over.
    bool told_one_source = false;
    for (const ignored_word& ignored : parsed.unknown_words) {
        std::string text = "ignoring " + quoted(ignored.word);
        if (!ignored.suggestion.empty()) {
            text += " (did you mean " + ignored.suggestion + "?)";
        } else if (!told_one_source && (ignored.word.empty() || ignored.word[0] != '-')) {
            text += " (the source is the one word after the input type, such as frame_%d.png; flags follow it)";
            told_one_source = true;
        }
        report_warning(text);
    }
    const run_settings settings = parsed.settings;
    install_interrupt_handlers();
    working_ledger ledger;
    try {
        check_before_stages(settings);
        frame_series frames = source_frames(settings);
        frames = extract_gif_frames(settings, frames, ledger);
        frames = convert_frames(settings, frames, ledger);
        frames = compress_frames(settings, frames, ledger);
        // Once the image is renamed the run has succeeded, whatever comes
        // after: combine_frames writes its last line without failing.
        combine_frames(settings, frames, ledger);
        report_held_warnings();
        return exit_image_written;
    } catch (const run_failure& failure) {
        ledger.remove_created();
        report_failure(failure);
    } catch (const std::exception& error) {
        ledger.remove_created();
        report_error(std::string("internal error: ") + error.what());
    }
    // A stopped run ends by the signal that stopped it, now that its
    // children have ended and its files are gone.
    if (int signal_number = interrupting_signal()) end_by_signal(signal_number);
    return exit_failure;
}

}  // namespace

// The one place that knows the platform: Windows starts a program by wmain
// with the wide command line, which becomes UTF-8 arguments there, and
// keeps Explorer's habits (a dropped file, a window that waits).
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return reelpack::run_with_explorer_habits(argc, argv, run_reelpack); }
#else
int main(int argc, char** argv) { return run_reelpack(argc, argv); }
#endif
