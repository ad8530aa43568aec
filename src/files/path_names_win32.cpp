// How names are written on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "files/path_names.h"
#include "os/win32_text.h"

namespace reelpack {

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

char path_separator() { return '\\'; }

std::size_t first_separator(const std::string& name, std::size_t from) { return name.find_first_of("/\\", from); }

std::size_t last_separator(const std::string& name) { return name.find_last_of("/\\"); }

bool is_absolute_name(const std::string& name) {
    if (name.empty()) return false;
    if (is_path_separator(name[0])) return true;
    // A drive: "C:\x", and "C:x", which is relative to that drive's own
    // directory, not to ours.
    char c = name[0];
    return name.size() >= 2 && name[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

std::string short_path_name(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size == 0) return "";
    std::wstring short_name(size, L'\0');
    DWORD n = GetShortPathNameW(wide.c_str(), short_name.data(), size);
    if (n == 0 || n >= size) return "";
    short_name.resize(n);
    return win32::narrow(short_name);
}
}  // namespace reelpack
