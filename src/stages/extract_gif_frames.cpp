#include <chrono>
#include <string>
#include <vector>

#include "console/live_line.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/name_changes.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "process/program.h"
#include "sources/gif_timing.h"
#include "sources/split_failure_hint.h"
#include "arguments/program_arguments.h"
#include "stages/gif_flow.h"
#include "stages/stages.h"
#include "tools/start_tool.h"

namespace reelpack {

namespace {

// Runs the converter for the extraction. While standard error is a terminal,
// the live line there gives the step, the seconds so far and, when
// written is given, how many of its frames stand so far; it is rewritten at
// most four times a second, only when it changes, and erased when the step
// ends.
program_outcome run_extraction_step(const std::string& step, const std::vector<std::string>& args,
                                    const frame_pattern* written = nullptr) {
    started_program started = start_tool("convert", args);
    if (!live_line_shown()) return wait_program(started.child);
    const auto began = std::chrono::steady_clock::now();
    std::int32_t frames = 0;
    std::string shown;
    auto tick = [&] {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
        std::string text = std::string(program_name()) + ": " + step + ": " + std::to_string(seconds.count()) + " s";
        if (written) {
            // Frames are only added while the step runs.
            while (frames < max_frame_index && entry_exists(written->expand(frames))) ++frames;
            text += ", " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " written";
        }
        if (text == shown) return;
        show_live_line(text);
        shown = text;
    };
    try {
        program_outcome outcome = wait_program_ticking(started.child, std::chrono::milliseconds(250), tick);
        end_live_line();
        return outcome;
    } catch (...) {
        end_live_line();
        throw;
    }
}

}  // namespace

frame_series extract_gif_frames(const run_settings& settings, const frame_series& source, working_ledger& ledger,
                                const record_sink& early) {
    print_line("extracting...");
    const std::string gif = source.pattern.name(0);
    check_gif_pacing(settings, gif);
    // The image has no frame times: say so, once the run has succeeded,
    // when the GIF's are uneven, unless -fps keeps them.
    const std::string uneven = settings.fps > 0 ? "" : uneven_delay_warning(gif, read_gif_delays(gif));
    if (!uneven.empty()) hold_warning(uneven);
    print_line("wait ( " + gif + " )");
    const frame_pattern split_frames(split_frame_pattern);

    // One converter run coalesces the animation into complete frames and
    // writes each as a PNG: they never pass through a GIF again, whose 256
    // colours a frame would quantize them anew. Fully transparent pixels
    // become transparent black instead of whatever colour the palette had.
    // The checks before the run made sure that none of the split names
    // existed, so whatever stands at them now is this run's own, also when
    // the split failed or the run was interrupted while it ran.
    ledger.note_created(split_output_name);
    const std::vector<std::string> split_arguments = {converter_file_argument(gif), "-coalesce", "-background", "black",
                                                      "-alpha", "background", split_output_name};
    // With -parallel and compression, and no pacing between the split and
    // the conversion, each frame is converted and compressed while the
    // split goes on.
    if (settings.parallel && settings.compress && !paced_gif(settings))
        return flow_gif(settings, gif, ledger, start_tool("convert", split_arguments).child, early);
    std::int32_t count = 0;
    // Split frames beyond a gap in the numbering are this run's too: the
    // split wrote a series without gaps, so another program removed the
    // frame at the gap.
    bool gap = false;
    auto note_split_frames = [&] {
        for (count = 0; entry_exists(split_frames.expand(count)); ++count) ledger.note_created(split_frames.expand(count));
        if (note_split_frames_beyond(count, ledger)) gap = true;
    };
    program_outcome outcome;
    try {
        outcome = run_extraction_step("splitting", split_arguments, &split_frames);
    } catch (const run_failure&) {
        note_split_frames();
        throw;
    }
    note_split_frames();
    if (!succeeded(outcome))
        throw run_failure("convert failed to split " + quoted(gif) + " (" + describe_outcome(outcome) + ")",
                          split_failure_hint(gif));
    if (gap)
        throw run_failure(quoted(split_frames.expand(count)) + " is gone; another program removed it during the run");
    if (count == 0) {
        // A one-frame animation is written under the plain output name.
        const std::string first_frame = split_frames.expand(0);
        if (!frame_file_exists(split_output_name)) throw run_failure("convert left no split frames from " + quoted(gif));
        ledger.note_created(first_frame);
        try {
            rename_file(split_output_name, first_frame);
        } catch (const run_failure&) {
            throw run_failure("cannot rename " + quoted(split_output_name) + " to " + quoted(first_frame));
        }
        count = 1;
    }
    ledger.forget(split_output_name);
    print_line("...done");
    return frame_series{split_frames, count, true, literal_pattern(gif)};
}

}  // namespace reelpack
