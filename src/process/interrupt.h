// Interruption by SIGINT, SIGTERM or SIGHUP. The handler records the signal
// and passes it on to the running children; the run notices it at its next
// step or wait, waits for its children, cleans up and ends with a failure.
#pragma once

namespace reelpack {

// Installs the handlers (so that a wait returns when one arrives), except
// for signals that were ignored when the process started (as under nohup).
// Ignores SIGPIPE, so that a closed standard output shows as a failed write
// that the run reports, instead of killing it before it cleans up.
void install_interrupt_handlers();

// The signal that interrupted the run, or 0.
int interrupting_signal();

// Throws run_failure("interrupted by ...") when a signal has arrived.
void throw_if_interrupted();

// How many children are noted as running (for tests: 0 once all are reaped).
int noted_children();

}  // namespace reelpack
