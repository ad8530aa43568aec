#include <string>
#include <vector>

#include "frames/run_program.h"
#include "frames/stages.h"
#include "run/frame_file.h"
#include "run/frame_name.h"
#include "run/messages.h"

namespace reelpack {

namespace {

// Has gzip write name.gz beside name, keeping name. The .gz must not exist
// beforehand: gzip would then refuse, or ask on a terminal, and a file of
// the user's would be taken for this run's frame.
void run_compressor(const std::string& name, created_files& files) {
    std::string compressed = name + compressed_suffix;
    if (name_taken(compressed))
        throw run_failure(compressed + " already exists; remove it or move it away first");
    note_created(files, compressed);
    program_outcome outcome = run_program("gzip", {"-9", "-k", file_argument(name)});
    if (!succeeded(outcome))
        throw run_failure("gzip failed on " + name + " (" + describe_outcome(outcome) + ")");
    if (!frame_file_exists(compressed)) throw run_failure("gzip left no " + compressed + " from " + name);
}

// The input of a failed step is kept, whoever created it.
void compress_one(const std::string& name, created_files& files) {
    try {
        run_compressor(name, files);
    } catch (const run_failure&) {
        keep_failed_input(files, name);
        throw;
    }
}

}  // namespace

void compress_frames(const run_settings& settings, created_files& files) {
    if (!settings.compress) return;
    print_line("compressing...");
    if (settings.mode == 0) {
        walk_frames(settings.pattern, "", [&](std::int32_t, const std::string& name) {
            check_name_length(name + compressed_suffix);
            print_line("compressing " + name);
            compress_one(name, files);
        });
    } else {
        walk_frames(raw_frame_pattern, "", [&](std::int32_t, const std::string& name) {
            print_line("compressing " + name);
            compress_one(name, files);
            remove_file(name);
            forget_created(files, name);
        });
    }
    print_line("...done");
}

}  // namespace reelpack
