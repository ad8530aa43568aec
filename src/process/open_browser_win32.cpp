// The browser on Windows: the shell opens the file with the program that
// the user has chosen for it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include "os/win32_text.h"
#include "process/open_browser.h"

namespace reelpack {

browser_opening open_in_browser(const std::string& file) noexcept {
    browser_opening opening;
    try {
        const std::wstring wide = win32::widen(file);
        HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        opening.asked = reinterpret_cast<INT_PTR>(result) > 32;
    } catch (...) {
    }
    return opening;
}

}  // namespace reelpack
