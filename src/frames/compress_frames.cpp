#include <string>
#include <vector>

#include "frames/frame_steps.h"
#include "frames/run_program.h"
#include "frames/stages.h"
#include "run/frame_file.h"
#include "run/frame_name.h"
#include "run/messages.h"

namespace reelpack {

namespace {

// One frame's compression: gzip writes name.gz beside name, keeping name.
// The .gz must not exist beforehand: gzip would then refuse, or ask on a
// terminal, and a file of the user's would be taken for this run's frame.
// When the .gz exists afterwards, a raw frame of the run (remove_input) is
// removed.
started_step begin_compression(const std::string& name, bool remove_input, created_files& files) {
    std::string compressed = name + compressed_suffix;
    check_name_length(compressed);
    print_line("compressing " + name);
    started_step step;
    step.end = [&files, name, compressed, remove_input](const program_outcome& outcome) {
        finish_frame_step(files, "gzip", outcome, name, compressed, remove_input);
    };
    step.child = keeping_input_on_failure(files, name, [&] {
        if (name_taken(compressed))
            throw run_failure(compressed + " already exists; remove it or move it away first");
        note_created(files, compressed);
        return start_program("gzip", {"-9", "-k", file_argument(name)});
    });
    return step;
}

}  // namespace

void compress_frames(const run_settings& settings, created_files& files) {
    if (!settings.compress) return;
    print_line("compressing...");
    // The raw variant compresses the user's source files and keeps them;
    // the converted variant compresses this run's raw frames and removes them.
    const bool raw_sources = settings.mode == 0;
    run_frame_steps(raw_sources ? settings.pattern : std::string(raw_frame_pattern), "", step_limit(settings),
                    [&](std::int32_t, const std::string& name) {
                        return begin_compression(name, !raw_sources, files);
                    });
    print_line("...done");
}

}  // namespace reelpack
