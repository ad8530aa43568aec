#include <cstdio>
#include <string>
#include <vector>

#include "frames/run_program.h"
#include "frames/stages.h"
#include "run/frame_file.h"
#include "run/frame_name.h"
#include "run/messages.h"

namespace reelpack {

void extract_gif_frames(run_settings& settings, created_files& files) {
    if (settings.gif <= 0) return;
    print_line("extracting...");
    std::string source = form_frame_name(settings.pattern, 0);
    print_line("wait ( " + source + " )");

    // The checks before the run made sure that none of these names existed,
    // so whatever stands at them now is this run's own.
    note_created(files, coalesced_gif_name);
    program_outcome outcome = run_program("convert", {converter_file_argument(source), "-coalesce", coalesced_gif_name});
    if (!succeeded(outcome))
        throw run_failure("convert failed to coalesce " + source + " (" + describe_outcome(outcome) + ")");
    if (!frame_file_exists(coalesced_gif_name))
        throw run_failure("convert left no " + std::string(coalesced_gif_name) + " from " + source);

    note_created(files, split_output_name);
    // Whatever the split wrote is this run's own, also when it failed or
    // the run was interrupted while it ran.
    auto note_split_frames = [&files] {
        for (std::int32_t n = 0; name_taken(expand_frame_name(split_frame_pattern, n)); ++n)
            note_created(files, expand_frame_name(split_frame_pattern, n));
    };
    try {
        try {
            outcome = run_program("convert", {coalesced_gif_name, split_output_name});
        } catch (const run_failure&) {
            note_split_frames();
            throw;
        }
        note_split_frames();
        if (!succeeded(outcome))
            throw run_failure("convert failed to split " + std::string(coalesced_gif_name) + " (" +
                              describe_outcome(outcome) + ")");
        std::string first_frame = expand_frame_name(split_frame_pattern, 0);
        if (!name_taken(first_frame)) {
            // A one-frame animation is written under the plain output name.
            if (!frame_file_exists(split_output_name))
                throw run_failure("convert left no split frames from " + std::string(coalesced_gif_name));
            if (::rename(split_output_name, first_frame.c_str()) != 0)
                throw run_failure("cannot rename " + std::string(split_output_name) + " to " + first_frame);
            note_created(files, first_frame);
        }
    } catch (const run_failure&) {
        keep_failed_input(files, coalesced_gif_name);
        throw;
    }
    forget_created(files, split_output_name);
    print_line("...done");
    remove_file(coalesced_gif_name);
    forget_created(files, coalesced_gif_name);
    settings.pattern = split_frame_pattern;
}

}  // namespace reelpack
