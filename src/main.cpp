// reelpack: builds boot_animation.img from an animated GIF, a video clip,
// a numbered series of still images or a numbered series of raw frames.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/answer_command_line.h"
#include "cli/parse_command_line.h"
#include "console/console_window.h"
#include "console/exit_status.h"
#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directory_lock.h"
#include "files/working_directory.h"
#include "image/combine_frames.h"
#include "os/interrupt.h"
#include "os/startup.h"
#include "run/input_types.h"
#include "run/working_ledger.h"
#include "sources/dropped_file.h"
#include "stages/joined_parts.h"
#include "stages/preflight.h"
#include "stages/stages.h"
#include "studio/studio.h"

using namespace reelpack;

namespace {

// The row's checks and stages for one source: the frames that the image
// is combined from. A stage that compresses while its frames flow hands
// each record to early as soon as it is complete.
frame_series prepare_one_source(const run_settings& settings, working_ledger& ledger, const record_sink& early) {
    const input_type& type = input_type_of(settings.input);
    frame_series frames = check_before_stages(settings, type);
    for (const stage_step& step : type.stages)
        if (applies_to(step.when, settings)) frames = run_stage(step.stage, settings, frames, ledger, early);
    return frames;
}

// Several sources (-then): every part checked before any stage runs, then
// each part's stages in turn, its frames set aside for the next part's,
// and at the end all of them joined into one series.
frame_series prepare_joined_sources(const run_settings& settings, working_ledger& ledger) {
    const std::vector<run_settings> parts = joined_part_settings(settings);
    std::vector<frame_series> sources;
    for (const run_settings& part : parts) sources.push_back(check_before_stages(part, input_type_of(part.input)));
    joined_frames joined;
    frame_series frames = sources.front();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined.set_aside(frames, ledger);
        frames = sources[i];
        for (const stage_step& step : input_type_of(parts[i].input).stages)
            if (applies_to(step.when, parts[i])) frames = run_stage(step.stage, parts[i], frames, ledger);
    }
    return joined.join(frames, ledger);
}

// The run proper, once the directory is the run's: the checks, the row's
// stages and the image; after a failure, the clean-up of what it made.
int pack(const run_settings& settings) {
    working_ledger ledger;
    try {
        // A -parallel run that compresses writes the image while its
        // frames are still compressed, each record as soon as it and every
        // one before it is complete; its temporary image goes on every way
        // out, as the image stage's does.
        std::optional<image_under_way> under_way;
        record_sink early;
        if (image_under_way::takes_early_records(settings)) {
            under_way.emplace(settings);
            early = [&under_way](const std::string& record) { under_way->append_early(record); };
        }
        frame_series frames = settings.then_sources.empty() ? prepare_one_source(settings, ledger, early)
                                                            : prepare_joined_sources(settings, ledger);
        // Once the image is renamed the run has succeeded, whatever comes
        // after: combine_frames writes its last line without failing.
        const image_made made = combine_frames(settings, frames, ledger, under_way ? &*under_way : nullptr);
        report_held_warnings();
        // Last, for a person at a terminal: what the run made, and how to
        // watch it.
        report_on_terminal(run_made_line(settings, made));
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

int run_reelpack(int argc, char** argv) {
    set_program_name("reelpack");
    set_live_line_stream(live_line_stream::standard_error);
    parsed_command_line parsed = parse_command_line(argc, argv);
    // The studio, only as the first word: a page in the browser instead
    // of a run.
    if (parsed.verdict == command_line_verdict::studio)
        return run_studio(std::vector<std::string>(argv + 2, argv + argc));
    if (std::optional<int> status = answer_command_line(parsed, argv[1])) return *status;
    // One run at a time in this directory, from before the first check to
    // the end, clean-up included: a run that finds another here is refused
    // before it has looked at or changed anything.
    std::optional<directory_lock> lock;
    try {
        lock.emplace();
    } catch (const run_failure& failure) {
        report_failure(failure);
        return exit_failure;
    }
    install_interrupt_handlers();
    return pack(parsed.settings);
}

// A dropped file's run: in the file's own folder, with the words that pack
// it, and the image's place said at the end.
int run_dropped(const dropped_run& drop, char* program) {
    if (!drop.folder.empty()) {
        try {
            change_working_directory(drop.folder);
        } catch (const run_failure& failure) {
            report_failure(failure);
            return exit_failure;
        }
    }
    std::vector<std::string> words = drop.words;
    std::vector<char*> args{program};
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    int status = run_reelpack(static_cast<int>(args.size() - 1), args.data());
    if (status == exit_image_written) {
        try {
            print_line("the image is " + quoted(drop.image));
            flush_output();
        } catch (const run_failure&) {
        }
    }
    return status;
}

// A double-click's run: the studio, whose page the browser opens, started
// in the user's Documents folder, so that the page's Save puts the image
// among the user's own files. (Explorer starts the program in its own
// folder, the unpacked zip beside tools\, which may not even be writable.)
// Where there is no Documents folder, or it cannot be entered, the studio
// starts where the program was started.
int run_double_clicked() {
    const std::string documents = documents_folder();
    if (!documents.empty()) {
        try {
            change_working_directory(documents);
        } catch (const run_failure&) {
        }
    }
    return run_studio({});
}

// Explorer starts reelpack in a console window of its own when a file is
// dropped on it or it is double-clicked, and that window closes as soon as
// reelpack ends. There one dropped file is packed in its own folder, and the
// window waits for Enter, so that what was said can be read. A double-click
// (no words at all) opens the studio; its window waits only when the studio
// failed, since a studio that ended by its page's Quit has nothing more to
// say. In a console that a shell or a script shares (and on systems without
// such windows) the command line runs exactly as it stands.
int run_reelpack_in_window(int argc, char** argv) {
    if (!console_window_of_our_own()) return run_reelpack(argc, argv);
    set_program_name("reelpack");
    if (argc == 1) {
        const int status = run_double_clicked();
        if (status != 0) wait_for_enter();
        return status;
    }
    const dropped_run drop = run_for_drop(std::vector<std::string>(argv + 1, argv + argc));
    int status = exit_failure;
    if (!drop.dropped) {
        status = run_reelpack(argc, argv);
    } else if (!drop.refusal.empty()) {
        report_error(drop.refusal);
        status = exit_usage;
    } else {
        status = run_dropped(drop, argv[0]);
    }
    wait_for_enter();
    return status;
}

}  // namespace

// The one place that knows the platform: Windows starts a program by wmain
// with the wide command line, which becomes UTF-8 arguments there, and
// keeps Explorer's habits (a dropped file, a window that waits).
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return reelpack::run_with_utf8_arguments(argc, argv, run_reelpack_in_window); }
#else
int main(int argc, char** argv) { return run_reelpack_in_window(argc, argv); }
#endif
