// The running .exe's own folder on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os/own_program.h"
#include "os/win32_text.h"

namespace reelpack {

namespace {

std::wstring own_module_file() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"";
        // A name that does not fit is cut and n equals the buffer's size, so only a smaller n
        // proves it whole; otherwise 260 units become 520.
        if (n < path.size()) {
            // Drops the unused nulls behind the name.
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path;
}

}  // namespace

std::string own_program_file() {
    const std::wstring path = own_module_file();
    return path.empty() ? "" : win32::narrow(path);
}

std::string own_program_folder() {
    const std::wstring path = own_module_file();
    // Finds the last of either separator; an empty path has none and gives an empty folder.
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "" : win32::narrow(path.substr(0, slash + 1));
}

}  // namespace reelpack
