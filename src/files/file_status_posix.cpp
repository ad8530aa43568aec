// What stands at a name, on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_calls_posix.h"
#include "files/file_status.h"

namespace reelpack {

// Looks at names with lstat where the entry itself counts and with stat where a link's target
// counts; a failed lookup becomes none, false or an empty optional, not an exception.
// probe_for_reading goes further and really opens the name: it classifies what the descriptor
// holds, or works back from errno to why the open failed. It closes the descriptor before it
// returns.
entry_kind entry_at(const std::string& name) {
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0) return entry_kind::none;
    return kind_of_mode(info.st_mode);
}

bool has_other_links(const std::string& name) {
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0) return false;
    // Only regular files are judged by their link count, because a directory can have a count
    // above 1 through its own subdirectories.
    return S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_nlink > 1);
}

entry_kind target_kind(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return entry_kind::none;
    return kind_of_mode(info.st_mode);
}

std::optional<std::uint64_t> size_at(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::string fifo_kind_text() { return "a FIFO"; }

read_probe probe_for_reading(const std::string& name) {
    read_probe probe;
    int fd = open_for_reading(name);
    if (fd < 0) {
        // Kept at once, because the lookups below may overwrite errno before its text is made.
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            // The open follows links, so a link to nothing also fails with ENOENT; entry_at does
            // not follow them and still sees the link.
            probe.outcome = entry_at(name) == entry_kind::symbolic_link ? read_probe::result::dangling_link
                                                                         : read_probe::result::missing;
            return probe;
        }
        struct stat info;
        // Some kinds cannot be opened at all, such as a socket, and then the kind says more than
        // the error would.
        if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            probe.outcome = read_probe::result::not_regular;
            probe.kind = kind_of_mode(info.st_mode);
            return probe;
        }
        probe.outcome = read_probe::result::unreadable;
        probe.error = std::strerror(error);
        return probe;
    }
    // Asks the descriptor and not the name, which may lead to another file by now.
    struct stat info;
    int stat_result = ::fstat(fd, &info);
    // Saved before close, which may change errno; it is used only when fstat failed.
    int error = errno;
    ::close(fd);
    if (stat_result != 0) {
        probe.outcome = read_probe::result::unreadable;
        probe.error = std::strerror(error);
    } else if (!S_ISREG(info.st_mode)) {
        probe.outcome = read_probe::result::not_regular;
        probe.kind = kind_of_mode(info.st_mode);
    } else {
        probe.outcome = read_probe::result::regular;
        probe.kind = entry_kind::regular;
    }
    return probe;
}

std::optional<file_version> version_of(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    file_version version;
    version.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    version.size = static_cast<std::uint64_t>(info.st_size);
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005. The cast comes first so that the
    // product is computed in 64 bits.
    version.written = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return version;
}

}  // namespace reelpack
