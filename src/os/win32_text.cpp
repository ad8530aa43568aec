// Text at the Win32 boundary: UTF-8 to UTF-16 and back, and the system's
// messages for its error codes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os/win32_text.h"

#include <stdexcept>

namespace reelpack {

namespace win32 {

// Converts in two calls: the first, without a buffer, returns the length in UTF-16 units, and the
// second fills a string of that length.
std::wstring widen(const std::string& utf8) {
    // The conversion fails for a length of 0, so without this an empty string would throw.
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("a name is not valid UTF-8: " + utf8);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// A null pointer reads as empty text.
std::string narrow(const wchar_t* wide) { return narrow(std::wstring(wide ? wide : L"")); }

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // Unlike widen, a failure here gives a placeholder and does not throw.
    if (n <= 0) return "?";
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer, hence
    // LocalFree below. No arguments are passed, so inserts such as %1 must stay as they are.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer ? narrow(std::wstring(buffer, n)) : "";
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // A code without a message still gives text: 99999 would become "error 99999".
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace win32
}  // namespace reelpack
