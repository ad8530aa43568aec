/*
 * Sizes raw frames and compares what a run would write with the free space of the current
 * directory. Both checks multiply a frame count by the bytes of each, return quietly when the
 * space suffices or is unknown, and otherwise throw run_failure with the numbers and the caller's
 * hint. They keep no state and reserve nothing, so each answer holds only for the moment of the
 * call.
 */
#include "stages/free_space_check.h"

#include <cmath>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directory_space.h"
#include "image/image_format.h"

namespace reelpack {

namespace {

// Rounds up to whole decimal megabytes, so 1500000 bytes reads "2 MB" and a single byte "1 MB".
std::string megabytes(double bytes) { return std::to_string(static_cast<std::uint64_t>(std::ceil(bytes / 1e6))) + " MB"; }

}  // namespace

std::uint64_t raw_frame_bytes(frame_sizing size, std::uint64_t width, std::uint64_t height) {
    switch (size) {
        case frame_sizing::screen:
            return screen_frame_bytes;
        case frame_sizing::strip:
            return strip_frame_bytes;
        case frame_sizing::own:
            break;
    }
    // Only own sizing uses the dimensions, at four bytes a pixel: 640 x 480 gives 1228800.
    return width * height * 4u;
}

void refuse_frames_beyond_free_space(const std::string& source, std::uint64_t frames, bool estimated,
                                     std::uint64_t each, const std::string& hint) {
    auto free = free_space(".");
    if (!free) return;
    // Multiplied as doubles, since a 64-bit integer product could wrap to a small number and pass
    // the check.
    const double needed = static_cast<double>(frames) * static_cast<double>(each);
    if (needed <= static_cast<double>(*free)) return;
    const std::string count = estimated ? "about " + std::to_string(frames) +
                                              " raw frames (an estimate from its length and frame rate)"
                                        : std::to_string(frames) + " raw frames";
    throw run_failure(quoted(source) + " gives " + count + " of " + std::to_string(each) + " bytes, " + megabytes(needed) +
                          ", but the working directory has " + megabytes(static_cast<double>(*free)) + " free",
                      hint);
}

void refuse_window_beyond_free_space(const std::string& source, std::uint64_t window, std::uint64_t each,
                                     const std::string& hint, std::uint64_t held) {
    auto free = free_space(".");
    if (!free) return;
    *free += held;
    // The free figure now includes held: with 200 MB free and 300 MB held, a 500 MB window still
    // fits.
    const double needed = static_cast<double>(window) * static_cast<double>(each);
    if (needed <= static_cast<double>(*free)) return;
    throw run_failure(quoted(source) + " needs room for " + std::to_string(window) + " raw frames at a time, of " +
                          std::to_string(each) + " bytes, " + megabytes(needed) + ", but the working directory has " +
                          megabytes(static_cast<double>(*free)) + " free",
                      hint);
}

}  // namespace reelpack
