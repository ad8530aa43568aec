#include "console/console_window.h"

namespace reelpack {

// A POSIX terminal belongs to whoever opened it; no window closes with the
// tool.
bool console_window_of_our_own() { return false; }

void wait_for_enter() {}

}  // namespace reelpack
