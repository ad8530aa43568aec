// Reading, making and removing directories, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "console/messages.h"
#include "files/directories.h"
#include "files/file_calls_win32.h"
#include "files/path_names.h"
#include "os/win32_text.h"

namespace reelpack {

std::vector<std::string> directory_entries(const std::string& dir) {
    std::string pattern = dir;
    // The search needs a wildcard: "frames" becomes "frames\*", while "C:\" becomes "C:\*" without
    // a doubled separator.
    if (!pattern.empty() && !is_path_separator(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widen(pattern).c_str(), &found);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
        // Nothing matched, as in an empty drive root, which lacks even "." and "..". A missing
        // directory gives a different error and throws.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
        throw run_failure("cannot read the directory " + dir + ": " + last_error_text());
    }
    // FindFirstFileW has already filled found with the first entry, so it is handled before the
    // next is fetched.
    do {
        std::wstring entry = found.cFileName;
        if (entry == L"." || entry == L"..") continue;
        names.push_back(win32::narrow(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void make_directory(const std::string& name) {
    if (!CreateDirectoryW(widen(name).c_str(), nullptr))
        throw run_failure("cannot create " + name + ": " + last_error_text());
}

// A directory that still has entries is left in place.
void remove_directory_quietly(const std::string& name) { RemoveDirectoryW(widen(name).c_str()); }

std::string make_unique_directory(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + unique_suffix();
        // Creating the directory is itself the test that the name is free, so two processes cannot
        // both get it.
        if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
        // Only a taken name is worth another try; a missing parent, for example, would fail all
        // 100 attempts.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw run_failure("cannot create a directory " + path + ": " + last_error_text());
    }
    throw run_failure("cannot create a directory " + prefix + "XXXXXX: every name tried was taken");
}
}  // namespace reelpack
