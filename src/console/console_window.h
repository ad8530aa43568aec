// The console window that the tool writes to, as Explorer makes it: a GIF
// dropped on reelpack.exe, or a double-click, starts the tool in a console
// of its own, which closes as soon as the tool ends. Systems without such
// windows (POSIX terminals) never have one.
#pragma once

namespace reelpack {

// True when the console was made for this process alone. A console that a
// shell or a script shares holds their processes too; when the system
// cannot tell, the console counts as shared.
bool console_window_of_our_own();

// Asks for Enter on standard error and waits for it, or for the end of the
// input, so that what was said can be read before the window closes.
void wait_for_enter();

}  // namespace reelpack
