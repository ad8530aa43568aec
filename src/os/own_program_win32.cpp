// The running .exe's own folder on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os/own_program.h"
#include "os/win32_text.h"

namespace reelpack {

std::string own_program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "" : win32::narrow(path.substr(0, slash + 1));
}

}  // namespace reelpack
