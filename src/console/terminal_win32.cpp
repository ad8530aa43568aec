#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <string>

#include "console/terminal.h"

namespace reelpack {

namespace {

HANDLE handle_of(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The text as UTF-16; a byte that is not UTF-8 shows as U+FFFD.
std::wstring utf16(const char* text, std::size_t size) {
    if (size == 0) return L"";
    int length = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), wide.data(), length);
    return wide;
}

bool write_console(HANDLE console, const std::wstring& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

// A console, not merely a character device: the null device is one too,
// and _isatty says yes to it.
bool is_terminal(std::FILE* stream) { return is_console(handle_of(stream)); }

// A console shows bytes through its output code page (437, 850 or 1252 by
// default), which garbles UTF-8; WriteConsoleW takes the letters themselves.
// Redirected output stays the same UTF-8 bytes.
void write_text(std::FILE* stream, const char* text, std::size_t size) {
    HANDLE handle = handle_of(stream);
    if (size > 0 && is_console(handle)) {
        // What the stream holds goes first.
        std::fflush(stream);
        if (write_console(handle, utf16(text, size))) return;
        // The bytes then, whose failure the stream remembers.
    }
    std::fwrite(text, 1, size, stream);
}

}  // namespace reelpack
