// The running program's own folder on Linux, from /proc/self/exe.
#include <unistd.h>

#include <vector>

#include "os/own_program.h"

namespace reelpack {

std::string own_program_file() {
    std::vector<char> path(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0) return "";
        // readlink cuts a long name without an error, so only a result shorter than the buffer is
        // surely whole; 4096 bytes returned means another try with 8192.
        if (static_cast<std::size_t>(n) < path.size()) return std::string(path.data(), static_cast<std::size_t>(n));
        path.resize(path.size() * 2);
    }
}

std::string own_program_folder() {
    const std::string name = own_program_file();
    const std::size_t slash = name.rfind('/');
    // "/opt/a/tool" gives "/opt/a/"; an empty name has no slash and stays empty.
    return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

}  // namespace reelpack
