// The browser on Linux and the like: xdg-open, where there is a display.
#include <unistd.h>

#include <cstdlib>

#include "process/open_browser.h"

namespace reelpack {

browser_opening open_in_browser(const std::string& file) noexcept {
    browser_opening opening;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) return opening;
    try {
        const std::vector<std::string> found = programs_on_path("xdg-open");
        if (found.empty()) return opening;
        program_io io;
        io.in = program_io::input::null;
        // What xdg-open or the browser says goes to our standard error:
        // our standard output holds the studio's own lines.
        io.output = STDERR_FILENO;
        opening.child = start_program({"xdg-open", found.front(), "", {}}, {file}, io).child;
        opening.asked = true;
    } catch (...) {
    }
    return opening;
}

}  // namespace reelpack
