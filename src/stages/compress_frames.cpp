#include <string>
#include <vector>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/modification_time.h"
#include "image/frame_size_tally.h"
#include "names/frame_file.h"
#include "names/working_names.h"
#include "process/program.h"
#include "process/program_output.h"
#include "stages/frame_compression.h"
#include "stages/frame_steps.h"
#include "arguments/program_arguments.h"
#include "stages/stages.h"
#include "tools/start_tool.h"

namespace reelpack {

namespace {

// A hint when gzip is older than 1.6, which brought -k: such a gzip stops
// at once with status 1 ("invalid option -- k"). Asked only after gzip has
// failed with that status; empty when gzip is 1.6 or later, or cannot say.
std::string old_gzip_hint() {
    std::string line = first_tool_output_line("gzip", {"--version"});  // "gzip 1.12"
    std::size_t digits = line.find_first_of("0123456789");
    if (digits == std::string::npos) return "";
    unsigned major = 0, minor = 0;
    std::size_t i = digits;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && major < 1000; ++i) major = major * 10 + (line[i] - '0');
    if (i < line.size() && line[i] == '.')
        for (++i; i < line.size() && line[i] >= '0' && line[i] <= '9' && minor < 1000; ++i)
            minor = minor * 10 + (line[i] - '0');
    if (major > 1 || (major == 1 && minor >= 6)) return "";
    return "this is " + printable(line) + ", which knows no -k: the frames need gzip 1.6 or later";
}

}  // namespace

started_step begin_compression(const std::string& name, bool remove_input, const std::string& source,
                               working_ledger& ledger, const line_sink& say) {
    std::string compressed = name + compressed_suffix;
    check_name_length(compressed);
    say("compressing " + name);
    started_step step;
    step.end = [&ledger, name, compressed, remove_input](const program_outcome& outcome) {
        try {
            finish_frame_step(ledger, "gzip", outcome, name, compressed, remove_input);
        } catch (run_failure& failure) {
            // gzip ends with status 1 for an option it does not know; -k
            // came with gzip 1.6, and older Windows builds are still common.
            if (outcome.exited && outcome.exit_code == 1 && failure.hint.empty()) failure.hint = old_gzip_hint();
            throw;
        }
    };
    require_no_compressed_frame(compressed);
    if (remove_input && !source.empty()) copy_modification_time(source, name);
    ledger.note_created(compressed);
    step.child = start_tool("gzip", {"-9", "-k", file_argument(name)}).child;
    return step;
}

frame_series compress_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger) {
    // The conversion of a -parallel run compressed each frame as soon as it
    // was converted, and has said its lines.
    if (frames.compressed) return frames;
    print_line("compressing...");
    // The user's raw sources are compressed and kept, walked as they stand;
    // this run's raw frames are exactly those that conversion made, and
    // each is removed once compressed.
    // The sizes of the user's raw sources are noted here, before gzip hides
    // them (conversion noted its own).
    frame_size_tally sizes;
    std::int32_t count = run_frame_steps(
        frames.pattern, step_limit(settings),
        [&](std::int32_t n, const std::string& name) {
            if (!converted(settings)) sizes.note_file(name);
            std::string source = frames.working && frames.made_from ? frames.made_from->name(n) : "";
            return begin_compression(name, frames.working, source, ledger, print_line);
        },
        walk_end(frames));
    check_series_walked(frames, count);
    print_line("...done");
    sizes.warn();
    return frame_series{frames.pattern.with_suffix(compressed_suffix), count, true};
}

}  // namespace reelpack
