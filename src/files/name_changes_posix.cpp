// Removing and renaming files, on POSIX systems.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/messages.h"
#include "files/file_calls_posix.h"
#include "files/name_changes.h"

namespace reelpack {

void remove_file(const std::string& name) {
    // A name that is already gone (ENOENT) counts as removed, so a repeated call does not throw.
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
        throw run_failure("cannot remove " + quoted(name) + ": " + errno_text());
}

void remove_quietly(const std::string& name) { ::unlink(name.c_str()); }

void rename_file(const std::string& from, const std::string& to) {
    // rename does not cross file systems; such a call fails and throws, with no copy made instead.
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw run_failure("cannot rename " + quoted(from) + " to " + quoted(to) + ": " + errno_text());
}

bool link_file(const std::string& existing, const std::string& name) {
    // symlink runs only after link has failed. Neither call replaces an existing entry, so a taken
    // name gives false.
    return ::link(existing.c_str(), name.c_str()) == 0 || ::symlink(existing.c_str(), name.c_str()) == 0;
}

}  // namespace reelpack
