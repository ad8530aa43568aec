// Opening a local file in the user's default browser.
#pragma once

#include <string>

#include "process/program.h"

namespace reelpack {

// How the browser was asked to open the file.
struct browser_opening {
    bool asked = false;  // the system was asked; false: there is no display, or no way to ask
    // The program that asks (xdg-open), still running, for the caller to
    // wait for (wait_program_until) or stop; not valid where the system was
    // asked directly (ShellExecuteW on Windows).
    child_handle child;
};

// Asks the system to open file (a full name, never anything secret: every
// local user can read a program's arguments) in the default browser. On
// POSIX systems that is xdg-open, found on PATH and started with the file as
// its one argument, its input the null device and its output our standard
// error, and only where there is a display (DISPLAY or WAYLAND_DISPLAY);
// on Windows ShellExecuteW. Never throws.
browser_opening open_in_browser(const std::string& file) noexcept;

}  // namespace reelpack
