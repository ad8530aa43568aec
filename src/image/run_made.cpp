/*
 * Puts together one line of text from the totals and the settings, clause by clause, and returns
 * it without printing it. The preload clause depends on nopreload, the duration clause on fps.
 */
#include "image/run_made.h"

#include <cstdio>

#include "names/working_names.h"

namespace reelpack {

namespace {

// Only exactly 1 takes the singular, so zero reads as 0 frames.
std::string count_of(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Bytes, and the same in MiB when that says more.
std::string size_of(std::uint64_t bytes) {
    std::string text = count_of(bytes, "byte", "bytes");
    if (bytes >= 1024 * 1024) {
        // Room for the largest 64-bit count: 17592186044416.0 MiB makes 23 characters and the
        // final zero.
        char mib[32];
        std::snprintf(mib, sizeof mib, " (%.1f MiB)", static_cast<double>(bytes) / (1024.0 * 1024.0));
        text += mib;
    }
    return text;
}

}  // namespace

std::string run_made_line(const run_settings& settings, const image_made& made) {
    std::string line = "made " + count_of(static_cast<std::uint64_t>(made.records), "frame", "frames") + ", " +
                       size_of(made.bytes);
    // The console loads the whole file before it plays, unless -nopreload.
    line += settings.nopreload ? "; no preload: the console reads the frames from the image as they play"
                               : "; a preload takes " + size_of(made.bytes) + " of the console's RAM";
    // Without a positive rate there is no duration to tell, and no division by zero.
    if (settings.fps > 0) {
        char seconds[48];
        // The cast keeps the fraction: 58 records at 25 give 2.32, where whole numbers would give
        // 2.
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(made.records) / settings.fps);
        line += std::string("; one pass lasts ") + seconds + " s at " + std::to_string(settings.fps) + " frames a second";
    }
    return line + "; watch it: reelinspect " + image_file_name + " --player player.html";
}

}  // namespace reelpack
