#include <string>
#include <vector>

#include "console/messages.h"
#include "files/file_status.h"
#include "frames/frame_steps.h"
#include "frames/program_arguments.h"
#include "frames/stages.h"
#include "names/frame_sizes.h"
#include "names/working_names.h"

namespace reelpack {

namespace {

// One frame's compression: gzip writes name.gz beside name, keeping name.
// The .gz must not exist beforehand: gzip would then refuse, or ask on a
// terminal, and a file of the user's would be taken for this run's frame.
// When the .gz exists afterwards, a raw frame of the run (remove_input) is
// removed.
started_step begin_compression(const std::string& name, bool remove_input, working_ledger& ledger) {
    std::string compressed = name + compressed_suffix;
    check_name_length(compressed);
    print_line("compressing " + name);
    started_step step;
    step.end = [&ledger, name, compressed, remove_input](const program_outcome& outcome) {
        finish_frame_step(ledger, "gzip", outcome, name, compressed, remove_input);
    };
    step.child = keeping_input_on_failure(ledger, name, [&] {
        if (entry_exists(compressed))
            throw run_failure(quoted(compressed) + " already exists; remove it or move it away first");
        ledger.note_created(compressed);
        return start_program("gzip", {"-9", "-k", file_argument(name)}).child;
    });
    return step;
}

}  // namespace

frame_series compress_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger) {
    if (!settings.compress) return frames;
    print_line("compressing...");
    // The user's raw sources are compressed and kept; this run's raw frames
    // are compressed and removed. The sizes of the user's raw sources are
    // noted here, before gzip hides them (conversion noted its own).
    frame_size_tally sizes;
    std::int32_t count =
        run_frame_steps(frames.pattern, step_limit(settings), [&](std::int32_t, const std::string& name) {
            if (!converted(settings)) sizes.note_file(name);
            return begin_compression(name, frames.working, ledger);
        });
    print_line("...done");
    sizes.warn();
    return frame_series{frames.pattern.with_suffix(compressed_suffix), count, true};
}

}  // namespace reelpack
