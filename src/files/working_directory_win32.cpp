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

}  // namespace reelpack
