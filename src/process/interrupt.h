// Interruption by SIGINT, SIGTERM, SIGHUP or SIGQUIT. The handler records
// the signal and passes it on to the running children's process groups; the
// run notices it at its next step or wait, waits for its children, cleans
// up and then ends by the same signal (end_by_signal), so that whoever
// started it, a shell loop say, sees that it was stopped.
#pragma once

namespace reelpack {

// Installs the handlers (so that a wait returns when one arrives), except
// for signals that were ignored when the process started (as under nohup).
// Ignores SIGPIPE, so that a closed standard output shows as a failed write
// that the run reports, instead of killing it before it cleans up, and
// SIGXFSZ, so that a file-size limit shows as a failed write (EFBIG).
void install_interrupt_handlers();

// Ends the process by signal_number: resets it to its default action and
// raises it, with core dumps turned off first for SIGQUIT.
[[noreturn]] void end_by_signal(int signal_number);

// The signal that interrupted the run, or 0.
int interrupting_signal();

// Throws run_failure("interrupted by ...") when a signal has arrived.
void throw_if_interrupted();

// How many children are noted as running (for tests: 0 once all are reaped).
int noted_children();

}  // namespace reelpack
