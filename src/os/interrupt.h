// Interruption by SIGINT, SIGTERM, SIGHUP or SIGQUIT, and the running
// children that it must reach. The handler records the signal and passes it
// on to the running children's process groups; the run notices it at its
// next step or wait (interrupting_signal), waits for its children, cleans
// up and then ends by the same signal (end_by_signal), so that whoever
// started it, a shell loop say, sees that it was stopped.
//
// This is the bottom of the house: it knows nothing of the tools' messages.
// files/interruption.h turns an interrupt into the run's failure.
#pragma once

#include <cstdint>
#include <string>

namespace reelpack {

// Installs the handlers (so that a wait returns when one arrives), except
// for signals that were ignored when the process started (as under nohup).
// Ignores SIGPIPE, so that a closed standard output shows as a failed write
// that the run reports, instead of killing it before it cleans up, and
// SIGXFSZ, so that a file-size limit shows as a failed write (EFBIG).
void install_interrupt_handlers();

// Ends the process by signal_number: resets it to its default action and
// raises it, with core dumps turned off first for SIGQUIT. Windows has no
// death by a signal: there the process ends with status 130 (128 + SIGINT,
// as POSIX shells and many Windows ports of POSIX tools report it).
[[noreturn]] void end_by_signal(int signal_number);

// The signal that interrupted the run, or 0. On Windows a Ctrl-C counts as
// SIGINT, a Ctrl-Break as SIGBREAK, closing the console as SIGTERM.
int interrupting_signal();

// What the run says when signal_number stopped it: "interrupted by SIGINT"
// ("interrupted by Ctrl-C" on Windows).
std::string interruption_text(int signal_number);

// The name of a signal that ended a child: "SIGKILL", or "signal 99" for a
// number without one; on Windows "Ctrl-C", "Ctrl-Break" or "the console
// being closed".
std::string signal_name(int signal_number);

// --- the running children, which an interrupt reaches ---
// A child is the platform's id of it (a process id, or a process handle).

// Notes a child that has just started, so that an interrupt reaches it.
void note_child_started(std::intptr_t child);

// Notes that the child has been collected (on Windows, closes its handle).
void note_child_ended(std::intptr_t child);

// Passes an interrupt on to every running child that may have missed it
// (one started while the signal arrived, say).
void pass_interrupt_on();

// How many children are noted as running (for tests: 0 once all are reaped).
int noted_children();

}  // namespace reelpack
