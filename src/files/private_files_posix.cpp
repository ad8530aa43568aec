// The private folder's files and its removal, on POSIX systems.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "files/file_calls_posix.h"
#include "files/file_status.h"
#include "files/private_files.h"

namespace reelpack {

std::string temporary_folder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR, or one that names no folder, gives /tmp, so folder is never empty
    // and back() below is valid.
    std::string folder = tmp && *tmp && entry_at(tmp) == entry_kind::directory ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

void write_private_file(const std::string& name, const std::string& text) {
    // O_EXCL makes the call fail when anything stands at name, even a dangling link, so text never
    // lands in an existing file.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw run_failure("cannot create " + quoted(name) + ": " + errno_text());
    try {
        write_all(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), name);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) throw run_failure("cannot write " + quoted(name) + ": " + errno_text());
}

namespace {

// Ignores a failed removal and returns 0, because any other value would make nftw stop and leave
// the rest of the tree.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

}  // namespace

void remove_tree_quietly(const std::string& dir) noexcept {
    // Depth first, links removed as links, never crossing into another
    // file system.
    ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

}  // namespace reelpack
