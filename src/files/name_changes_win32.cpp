// Removing and renaming files, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "console/messages.h"
#include "files/file_calls_win32.h"
#include "files/name_changes.h"

namespace reelpack {

void remove_file(const std::string& name) {
    if (!DeleteFileW(widen(name).c_str()) && !missing_error(GetLastError()))
        throw run_failure("cannot remove " + name + ": " + last_error_text());
}

void remove_quietly(const std::string& name) { DeleteFileW(widen(name).c_str()); }

void rename_file(const std::string& from, const std::string& to) {
    if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        throw run_failure("cannot rename " + from + " to " + to + ": " + last_error_text());
}

// A symbolic link needs a privilege or developer mode on Windows: a hard
// link only.
bool link_file(const std::string& existing, const std::string& name) {
    return CreateHardLinkW(widen(name).c_str(), widen(existing).c_str(), nullptr) != 0;
}

}  // namespace reelpack
