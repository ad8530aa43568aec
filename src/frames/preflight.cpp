/*
 * Checks the settings and the working directory before the stages run, so that a run that cannot
 * work ends early with a run_failure. The checks go from the pattern to the needed programs, the
 * first source file and, for a GIF, the working names that must be free; the first one to fail
 * decides the message.
 */
#include "frames/preflight.h"

#include <cstring>
#include <string>

#include "console/messages.h"
#include "files/file_status.h"
#include "names/frame_file.h"
#include "names/frame_pattern.h"
#include "names/working_names.h"
#include "process/program.h"

namespace reelpack {

namespace {

void require_program(const std::string& program, const std::string& package) {
    if (!program_on_path(program))
        throw run_failure(program + " was not found on PATH; install the Debian package " + package +
                          " (apt-get install " + package + ")");
}

// True for "frame-N.png" with N written in decimal, as the split names them.
bool is_split_frame_name(const char* name) {
    if (std::strncmp(name, "frame-", 6) != 0) return false;
    const char* p = name + 6;
    if (*p < '0' || *p > '9') return false;
    // A leading zero is allowed only for the number 0 itself: "frame-0.png" matches,
    // "frame-07.png" does not.
    if (*p == '0' && p[1] != '.') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return std::strcmp(p, ".png") == 0;
}

std::string taken_working_name() {
    for (const char* fixed : {coalesced_gif_name, split_output_name})
        if (entry_exists(fixed)) return fixed;
    for (const std::string& entry : directory_entries("."))
        if (is_split_frame_name(entry.c_str())) return entry;
    return "";
}

// The source's first name is not there. A series whose first frame has index
// 1 (as many programs number them) gets a hint that names that frame.
void require_first_frame(const run_settings& settings, const frame_pattern& pattern, const std::string& first) {
    try {
        require_source_file(first);
    } catch (const run_failure& failure) {
        // The numbering hint makes sense only for a series whose first name is absent: a GIF is a
        // single source, and an entry that exists but was refused has some other problem.
        if (settings.input == input_kind::gif || !pattern.has_conversion() || entry_exists(first)) throw;
        std::string second;
        try {
            second = pattern.name(1);
        } catch (const run_failure&) {
            // A bare throw here would rethrow the failure of name(1) instead of the one about the
            // first frame.
            throw failure;
        }
        if (target_kind(second) != entry_kind::regular) throw;
        throw run_failure(failure.what(), quoted(second) + " is there, but a series starts at index 0, with " +
                                              quoted(first) + "; number the frames from 0");
    }
}

}  // namespace

void check_before_stages(const run_settings& settings) {
    const frame_pattern pattern(settings.pattern);
    if (pattern.problem()) throw run_failure(*pattern.problem());
    std::string first = pattern.name(0);
    if (!converted(settings) && settings.compress) check_name_length(first + compressed_suffix);

    // Each program is required only when the settings use it, so a run that neither converts nor
    // compresses needs neither installed.
    if (converted(settings)) require_program("convert", "imagemagick");
    if (settings.compress) require_program("gzip", "gzip");

    require_first_frame(settings, pattern, first);
    if (same_file(first, image_file_name))
        throw run_failure(quoted(first) + " is boot_animation.img itself, which the run replaces; copy it to another name first");

    // Only a GIF run is stopped by these names; for other inputs such files may stay.
    if (settings.input == input_kind::gif) {
        std::string taken = taken_working_name();
        if (!taken.empty())
            throw run_failure(quoted(taken) + " already exists in the working directory; a GIF run would overwrite it "
                              "and then delete it, so move it away first");
    }
}

}  // namespace reelpack
