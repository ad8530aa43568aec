#include "sources/split_failure_hint.h"

#include <algorithm>

#include "console/quoted_text.h"
#include "files/directory_space.h"

namespace reelpack {

namespace {

// A long or large GIF can take more memory, disk or time than ImageMagick's
// policy allows it; convert then fails, or aborts.
const char* const resource_limit_hint =
    "ImageMagick may have stopped at one of its resource limits (memory, disk, time, width or height); "
    "\"convert -list resource\" shows them, and ImageMagick's policy.xml sets them";

std::string count_of(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string what_the_reader_found(const gif_reading& reading) {
    std::string found;
    if (!reading.stopped.empty()) {
        const auto frames = static_cast<std::int64_t>(reading.delays.size());
        found = "the GIF reader stopped " +
                (frames == 0 ? std::string("before its first frame") : "after " + count_of(frames, "frame", "frames")) +
                ": " + reading.stopped;
    }
    if (reading.stray_bytes > 0) {
        found += found.empty() ? "the GIF reader found " : "; it also found ";
        found += count_of(reading.stray_bytes, "stray byte", "stray bytes") + " between its blocks, the first at offset " +
                 std::to_string(reading.first_stray_offset);
    }
    return found;
}

// Below this much free space the disk counts as full: the most that one
// split frame of the canvas takes (its RGBA samples, PNG's filter byte a
// row and a deflate stream that cannot shrink them, with room for the PNG's
// chunks and the file system's blocks), but never more than 64 MiB, so that
// a canvas too large for ImageMagick's width and height limits is not
// taken for a full disk.
std::uint64_t full_disk_room(const gif_reading& reading) {
    const std::uint64_t samples =
        static_cast<std::uint64_t>(reading.width) * static_cast<std::uint64_t>(reading.height) * 4u;
    return std::min<std::uint64_t>(samples + samples / 64 + static_cast<std::uint64_t>(reading.height) + 64u * 1024u,
                                   64u << 20);
}

}  // namespace

std::string split_failure_hint(const std::string& gif, const gif_reading& reading,
                               std::optional<std::uint64_t> free_bytes) {
    if (!reading.whole()) return quoted(gif) + " looks damaged: " + what_the_reader_found(reading);
    if (free_bytes && *free_bytes < full_disk_room(reading))
        return "the working directory's file system has only " + count_of(static_cast<std::int64_t>(*free_bytes), "byte", "bytes") +
               " free, less than one more frame takes; make room there and run again";
    return resource_limit_hint;
}

std::string split_failure_hint(const std::string& gif) {
    return split_failure_hint(gif, read_gif(gif, gif_depth::pixels), free_space("."));
}

}  // namespace reelpack
