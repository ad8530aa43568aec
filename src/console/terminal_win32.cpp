#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include "console/terminal.h"

namespace reelpack {

// A console, not merely a character device: the null device is one too,
// and _isatty says yes to it.
bool is_terminal(std::FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace reelpack
