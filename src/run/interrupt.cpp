/*
 * Turns a stop signal into an ordinary failure. The handler stores the signal number and passes
 * the signal on to the noted children; throw_if_interrupted later raises run_failure from normal
 * code, where cleanup can run. Both sides share only sig_atomic_t data, and the handler calls
 * nothing but kill, which is async-signal-safe.
 */
#include "run/interrupt.h"

#include <signal.h>

#include <cstring>
#include <string>

#include "run/messages.h"

namespace reelpack {

namespace {

volatile sig_atomic_t received_signal = 0;

// Running children, read by the handler; a slot holds 0 when free.
constexpr int max_children = 1024;
volatile sig_atomic_t running_children[max_children];

extern "C" void note_signal(int signal_number) {
    received_signal = signal_number;
    for (int i = 0; i < max_children; ++i) {
        pid_t child = running_children[i];
        // The test also matters because kill with 0 would signal the whole process group, this
        // process included.
        if (child > 0) ::kill(child, signal_number);
    }
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal that was ignored at the start stays ignored, as SIGHUP is under nohup.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    // Writing to a closed pipe then fails with EPIPE instead of ending the process, so
    // flush_output can report it.
    signal(SIGPIPE, SIG_IGN);
}

int interrupting_signal() { return received_signal; }

void throw_if_interrupted() {
    // Nothing resets the stored signal, so each later call throws too.
    int s = received_signal;
    if (s == 0) return;
    const char* abbrev = sigabbrev_np(s);
    throw run_failure(abbrev ? std::string("interrupted by SIG") + abbrev : std::string("interrupted by a signal"));
}

void note_child_started(pid_t child) {
    for (int i = 0; i < max_children; ++i) {
        if (running_children[i] == 0) {
            running_children[i] = child;
            return;
        }
    }
}

int noted_children() {
    int count = 0;
    for (int i = 0; i < max_children; ++i)
        if (running_children[i] != 0) ++count;
    return count;
}

void note_child_ended(pid_t child) {
    // A slot left filled would send a later signal to whichever process had been given the reused
    // id.
    for (int i = 0; i < max_children; ++i)
        if (running_children[i] == child) running_children[i] = 0;
}

}  // namespace reelpack
