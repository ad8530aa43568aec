// Directory access and room on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "files/directory_space.h"
#include "os/win32_text.h"

namespace reelpack {

std::string why_not_writable(const std::string& dir) {
    // Opening the directory itself for adding files is checked against its
    // access list, as creating a file there is, and adds nothing.
    HANDLE handle = CreateFileW(win32::widen(dir).c_str(), FILE_ADD_FILE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::last_error_text();
    CloseHandle(handle);
    return "";
}

std::optional<std::uint64_t> free_space(const std::string& dir) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(win32::widen(dir).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace reelpack
