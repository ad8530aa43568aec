// Interruption by SIGINT, SIGTERM or SIGHUP. The handler only records the
// signal; the run notices it at its next step or wait, stops its child,
// cleans up and ends with a failure.
#pragma once

namespace reelpack {

// Installs the handlers (without SA_RESTART, so that a wait returns).
void install_interrupt_handlers();

// The signal that interrupted the run, or 0.
int interrupting_signal();

// Throws run_failure("interrupted by ...") when a signal has arrived.
void throw_if_interrupted();

}  // namespace reelpack
