// Interrupts on Windows, and the running children that they must reach.
// Every Win32 console-control call of the tools is here.
//
// Ctrl-C, Ctrl-Break and closing the console arrive on a thread of their
// own (SetConsoleCtrlHandler). The handler records the event, ends the
// running children (each in a process group of its own, which takes no
// Ctrl-C from the console) and wakes the waits; the run then cleans up as
// after a signal on POSIX systems and ends with status 130.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "os/interrupt.h"
#include "os/interrupt_win32.h"

#ifndef SIGBREAK
#define SIGBREAK 21
#endif

namespace reelpack {

namespace win32 {

// Set by the handler, so that every wait wakes at once.
HANDLE interrupt_event = nullptr;
// All children, so that they end with us (the handle is never closed: the
// system closes it when we end, which ends them).
HANDLE children_job = nullptr;
// Why there is no job, when there is none.
DWORD children_job_error = 0;

}  // namespace win32

using win32::children_job;
using win32::end_running_children;
using win32::ensure_job;
using win32::interrupt_event;
using win32::note_interrupt;

namespace {

// --- interrupts and the children that they must reach ---

std::atomic<int> received_signal{0};

std::mutex children_lock;
std::vector<HANDLE> running_children;

}  // namespace

namespace win32 {

void ensure_job() {
    static std::once_flag once;
    std::call_once(once, [] {
        interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Not inheritable: a child holding the handle would keep the job
        // open after we end.
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (!job) {
            children_job_error = GetLastError();
            return;
        }
        // A job that does not end its programs when we end is no use: the
        // children are then not started at all.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            children_job_error = GetLastError();
            CloseHandle(job);
            return;
        }
        children_job = job;
    });
}

// Ends every running child; they end with this status, as a child killed
// by the interrupt.
void end_running_children() {
    // The job holds the programs that the children started too.
    if (children_job) TerminateJobObject(children_job, 128 + SIGINT);
    std::lock_guard<std::mutex> guard(children_lock);
    for (HANDLE child : running_children) TerminateProcess(child, 128 + SIGINT);
}

// Records the interrupt, ends the running children and wakes the waits.
void note_interrupt(int s) {
    int expected = 0;
    received_signal.compare_exchange_strong(expected, s);
    end_running_children();
    if (interrupt_event) SetEvent(interrupt_event);
}

}  // namespace win32

namespace {

BOOL WINAPI note_console_event(DWORD event) {
    int s = 0;
    switch (event) {
        case CTRL_C_EVENT: s = SIGINT; break;
        case CTRL_BREAK_EVENT: s = SIGBREAK; break;
        case CTRL_CLOSE_EVENT: s = SIGTERM; break;
        default: return FALSE;
    }
    note_interrupt(s);
    if (event == CTRL_CLOSE_EVENT) {
        // The system ends us when this returns: give the run a moment to
        // remove its files first.
        Sleep(3000);
    }
    return TRUE;
}

}  // namespace

// --- the running children ---

void note_child_started(std::intptr_t id) {
    HANDLE child = reinterpret_cast<HANDLE>(id);
    std::lock_guard<std::mutex> guard(children_lock);
    running_children.push_back(child);
}

// Once the child is collected its handle is closed.
void note_child_ended(std::intptr_t id) {
    HANDLE child = reinterpret_cast<HANDLE>(id);
    {
        std::lock_guard<std::mutex> guard(children_lock);
        running_children.erase(std::remove(running_children.begin(), running_children.end(), child),
                               running_children.end());
    }
    CloseHandle(child);
}

// A child started as the interrupt arrived may have missed it.
void pass_interrupt_on() {
    if (received_signal.load() != 0) end_running_children();
}

std::string signal_name(int s) {
    if (s == SIGINT) return "Ctrl-C";
    if (s == SIGBREAK) return "Ctrl-Break";
    if (s == SIGTERM) return "the console being closed";
    return "signal " + std::to_string(s);
}

// --- interrupts ---

void install_interrupt_handlers() {
    ensure_job();
    SetConsoleCtrlHandler(note_console_event, TRUE);
}

void end_by_signal(int) {
    // The children have ended and the files are gone; whoever started us
    // learns of the stop from the status.
    std::fflush(nullptr);
    ExitProcess(128 + SIGINT);
}

int interrupting_signal() { return received_signal.load(); }

std::string interruption_text(int signal_number) { return "interrupted by " + signal_name(signal_number); }

int noted_children() {
    std::lock_guard<std::mutex> guard(children_lock);
    return static_cast<int>(running_children.size());
}

}  // namespace reelpack
