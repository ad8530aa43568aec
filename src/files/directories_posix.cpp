// Reading, making and removing directories, on POSIX systems.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "console/messages.h"
#include "files/directories.h"
#include "files/file_calls_posix.h"

namespace reelpack {

std::vector<std::string> directory_entries(const std::string& dir) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) throw run_failure("cannot read the directory " + quoted(dir) + ": " + errno_text());
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(handle);
    // The names come in the order the system gives them, unsorted.
    return names;
}

// The process's umask reduces mode 0777. A directory that already exists counts as a failure.
void make_directory(const std::string& name) {
    if (::mkdir(name.c_str(), 0777) != 0) throw run_failure("cannot create " + quoted(name) + ": " + errno_text());
}

// rmdir refuses a directory that still has entries, so leftover files are kept.
void remove_directory_quietly(const std::string& name) { ::rmdir(name.c_str()); }

std::string make_unique_directory(const std::string& prefix) {
    std::string path = prefix + "XXXXXX";
    // mkdtemp replaces the six X characters inside path itself and creates the directory with
    // access for its owner only, so path then holds the final name.
    if (!::mkdtemp(path.data())) throw run_failure("cannot create a directory " + quoted(path) + ": " + errno_text());
    return path;
}
}  // namespace reelpack
