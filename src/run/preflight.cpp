/*
 * Refuses a run before its stages start when a bad pattern, a missing program, an unusable first
 * frame or a name clash can already be seen. The checks go from the settings to the disk, and the
 * first one that fails throws, so a single problem is reported at a time.
 */
#include "run/preflight.h"

#include <dirent.h>

#include <cstring>
#include <string>

#include "frames/run_program.h"
#include "run/frame_file.h"
#include "run/frame_name.h"
#include "run/messages.h"
#include "run/working_files.h"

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
    // Decimal output has no leading zeros: "frame-0.png" matches, while "frame-01.png" does not
    // and may stay.
    if (*p == '0' && p[1] != '.') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return std::strcmp(p, ".png") == 0;
}

// Returns the first clashing name, or an empty string when there is none. The directory is scanned
// because a split frame may carry any number.
std::string taken_working_name() {
    for (const char* fixed : {coalesced_gif_name, split_output_name})
        if (name_taken(fixed)) return fixed;
    DIR* dir = ::opendir(".");
    if (!dir) throw run_failure("cannot read the working directory: " + std::string(std::strerror(errno)));
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        if (is_split_frame_name(entry->d_name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

void check_before_stages(const run_settings& settings) {
    // Must come first: form_frame_name throws std::invalid_argument, not run_failure, for a
    // pattern refused here.
    if (auto problem = check_frame_pattern(settings.pattern)) throw run_failure(*problem);
    std::string first = form_frame_name(settings.pattern, 0);
    // The suffix can tip a fitting name over the limit: 125 bytes pass alone, but with ".gz" they
    // make 128, above 127.
    if (settings.mode == 0 && settings.compress) check_name_length(first + compressed_suffix);

    if (settings.mode > 0) require_program("convert", "imagemagick");
    if (settings.compress) require_program("gzip", "gzip");

    // Goes before the image comparison, which answers false for a missing file and so would not
    // report it.
    require_source_file(first);
    if (is_the_image_file(first))
        throw run_failure(first + " is boot_animation.img itself, which the run replaces; copy it to another name first");

    if (settings.gif > 0) {
        std::string taken = taken_working_name();
        if (!taken.empty())
            throw run_failure(taken + " already exists in the working directory; a GIF run would overwrite it "
                              "and then delete it, so move it away first");
    }
}

}  // namespace reelpack
