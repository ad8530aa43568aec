// Directory access and room on POSIX systems.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/directory_space.h"

namespace reelpack {

std::string why_not_writable(const std::string& dir) {
    // Writing and searching a directory is what creating and removing a
    // file in it takes. AT_EACCESS asks for the effective user, as an open
    // is checked; a read-only mount answers EROFS.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return "";
    return std::strerror(errno);
}

std::optional<std::uint64_t> free_space(const std::string& dir) {
    struct statvfs info;
    if (::statvfs(dir.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace reelpack
