/*
 * Sets and reads the process-wide working directory through the wide Windows calls, converting
 * names from and to narrow strings and throwing run_failure when a call fails.
 */
#include "files/working_directory.h"

#include <windows.h>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "os/win32_text.h"

namespace reelpack {

void change_working_directory(const std::string& dir) {
    if (!SetCurrentDirectoryW(win32::widen(dir).c_str()))
        throw run_failure("cannot work in " + quoted(dir) + ": " + win32::last_error_text());
}

std::string current_working_directory() {
    // This size counts the terminating null, while n below does not: "C:\x" gives 5, then 4.
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) throw run_failure("cannot tell the working directory: " + win32::last_error_text());
    std::wstring path(size, L'\0');
    DWORD n = GetCurrentDirectoryW(size, path.data());
    if (n == 0 || n >= size) throw run_failure("cannot tell the working directory: " + win32::last_error_text());
    path.resize(n);
    return win32::narrow(path);
}

}  // namespace reelpack
