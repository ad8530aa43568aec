// Opening a local file in the user's default browser.
#pragma once

#include <string>

#include "process/program.h"

namespace reelpack {

// How the browser was asked to open the file.
struct browser_opening {
    bool asked = false;  // the system was asked; false: there is no display, or no way to ask
};

// Asks the system to open file (a full name, never anything secret: every
// local user can read a program's arguments) in the default browser. On
// POSIX systems that is xdg-open, found on PATH and started with the file as
// its one argument, its input the null device and its output our standard
// error, and only where there is a display (DISPLAY or WAYLAND_DISPLAY); it
// is no child of ours (it runs in a session of its own), so the browser
// that it starts stays when we end. On Windows ShellExecuteW. Never throws.
browser_opening open_in_browser(const std::string& file) noexcept;

}  // namespace reelpack
