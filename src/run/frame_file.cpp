/*
 * Finds the frames of a run on disk by forming the name for each index in turn until one is
 * absent, and judges whether what stands at a name can serve as a frame. The walk and the check of
 * the first source share one test, which opens the file for reading. Something of the wrong kind
 * ends the run with run_failure instead of passing for the end of the sequence.
 */
#include "run/frame_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/image_format.h"
#include "run/frame_name.h"
#include "run/interrupt.h"
#include "run/messages.h"

namespace reelpack {

std::string file_kind_text(unsigned mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    // Reached only with a mode from lstat, since stat and fstat report the target of a link.
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

bool frame_file_exists(const std::string& name) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved first, because the lstat and stat calls below may overwrite errno.
        int error = errno;
        struct stat link_info;
        // The open followed links, so a link still standing at the name means that its target is
        // missing.
        if ((error == ENOENT || error == ENOTDIR) && ::lstat(name.c_str(), &link_info) == 0 &&
            S_ISLNK(link_info.st_mode))
            throw run_failure(name + " is a symbolic link to nothing");
        struct stat info;
        // A socket cannot be opened and a directory may deny reading, yet stat still tells their
        // kind.
        if (error != ENOENT && error != ENOTDIR && ::stat(name.c_str(), &info) == 0 &&
            !S_ISREG(info.st_mode))
            throw run_failure(name + " is " + file_kind_text(info.st_mode) + ", not a frame file");
        return false;
    }
    struct stat info;
    // The result is kept so that the descriptor is closed before the throw below, which would
    // otherwise leak it.
    int stat_result = ::fstat(fd, &info);
    ::close(fd);
    if (stat_result != 0) return false;
    if (!S_ISREG(info.st_mode)) throw run_failure(name + " is " + file_kind_text(info.st_mode) + ", not a frame file");
    return true;
}

// Returns the first index without a frame, which is the frame count when first is 0: with frames
// 0, 1 and 2 present it returns 3.
std::int32_t walk_frames(std::string_view pattern, std::string_view suffix,
                         const std::function<void(std::int32_t, const std::string&)>& visit,
                         std::int32_t first) {
    bool names_differ = pattern_has_conversion(pattern);
    // 64 bits let the counter step past the largest std::int32_t, so the limit test sees the
    // excess, not an overflow.
    std::int64_t index = first;
    for (;; ++index) {
        throw_if_interrupted();
        // Without a conversion every index gives the same name, and the walk would not end.
        if (index > 0 && !names_differ) break;
        if (index > max_frame_index)
            throw run_failure("more than 2147483648 frames; the image cannot index them");
        auto n = static_cast<std::int32_t>(index);
        std::string name = form_frame_name(pattern, n, suffix);
        if (!frame_file_exists(name)) break;
        visit(n, name);
    }
    return static_cast<std::int32_t>(index);
}

void require_frame_output(const std::string& name) {
    struct stat info;
    // lstat makes a symbolic link count as an obstacle, so the frame is not written through it. An
    // existing regular file passes.
    if (::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw run_failure(name + " is " + file_kind_text(info.st_mode) + " where this run writes a frame; move it away first");
}

void require_source_file(const std::string& name) {
    if (!frame_file_exists(name)) {
        if (::access(name.c_str(), F_OK) == 0) throw run_failure("no frames: " + name + " cannot be read");
        throw run_failure("no frames: " + name + " does not exist");
    }
}

}  // namespace reelpack
