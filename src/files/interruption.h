// Long file work (the copy of a large record, a walk over many names) stops
// early once the run has been interrupted. The module that owns the signal
// handlers installs the check; until then it does nothing.
#pragma once

namespace reelpack {

using interruption_check = void (*)();

void set_interruption_check(interruption_check check);

// Calls the installed check, which throws run_failure after an interrupt.
void check_interruption();

}  // namespace reelpack
