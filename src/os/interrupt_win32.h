// What the Windows process code shares with the interrupt handler
// (os/interrupt_win32.cpp): the Job object that holds every child, the
// event that wakes the waits, and the ending of the running children.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace reelpack::win32 {

// Set by the handler, so that every wait wakes at once; null until
// ensure_job has run.
extern HANDLE interrupt_event;
// All children, so that they end with us (it ends its programs when its
// last handle, ours, is closed, as when we end); null until ensure_job has
// run, or when the system gave none.
extern HANDLE children_job;
// The system's error when it gave no job.
extern DWORD children_job_error;

// Makes the event and the Job object, once.
void ensure_job();

// Ends every running child; they end with status 130, as a child killed by
// the interrupt.
void end_running_children();

// Records the interrupt by signal_number (unless one was recorded already),
// ends the running children and wakes the waits.
void note_interrupt(int signal_number);

}  // namespace reelpack::win32
