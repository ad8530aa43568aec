// Interrupts on POSIX systems, and the running children that they must
// reach. Every POSIX signal call of the tools is here.
#include <signal.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/interrupt.h"

namespace reelpack {

namespace {

// --- interrupts and the children that they must reach ---

volatile sig_atomic_t received_signal = 0;

// Running children, read by the handler; a slot holds 0 when free. A child
// that the signal was passed on to is marked, so that it gets it only once.
// Each child leads a process group of its own, and the signal goes to the
// whole group, so that a program that the child started stops as well.
constexpr int max_children = 1024;
volatile sig_atomic_t running_children[max_children];
volatile sig_atomic_t signalled_children[max_children];

// The signal that the children's groups get for the one that stopped the
// run: the same, except SIGTERM for SIGQUIT, whose default action would
// have each program dump core into the user's directory.
int signal_for_children(int signal_number) { return signal_number == SIGQUIT ? SIGTERM : signal_number; }

extern "C" void note_signal(int signal_number) {
    // kill() may set errno, which the code that the signal interrupted may
    // be about to read.
    const int saved_errno = errno;
    received_signal = signal_number;
    for (int i = 0; i < max_children; ++i) {
        pid_t child = running_children[i];
        if (child > 0) {
            ::kill(-child, signal_for_children(signal_number));
            // A child that the run holds (SIGSTOP) gets the signal once
            // it goes on.
            ::kill(-child, SIGCONT);
            signalled_children[i] = 1;
        }
    }
    errno = saved_errno;
}

// The signals that stop a run.
constexpr int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

// --- the running children ---

void note_child_started(std::intptr_t id) {
    const pid_t child = static_cast<pid_t>(id);
    for (int i = 0; i < max_children; ++i) {
        if (running_children[i] == 0) {
            signalled_children[i] = 0;
            running_children[i] = child;
            return;
        }
    }
}

// Called once the child is collected: its pid may be reused from now on,
// so the handler must not signal it any more. After an interrupt, whatever
// is left of the child's group (a program it started and did not wait
// for) is killed, so that nothing of the run writes after the clean-up.
// The group's id cannot be given to a new process while a member of the
// group lives.
void note_child_ended(std::intptr_t id) {
    const pid_t child = static_cast<pid_t>(id);
    for (int i = 0; i < max_children; ++i)
        if (running_children[i] == child) running_children[i] = 0;
    if (received_signal != 0) ::kill(-child, SIGKILL);
}

// Passes an interrupt on to every running child that has not had it yet
// (one started while the signal arrived, say).
void pass_interrupt_on() {
    int s = received_signal;
    if (s == 0) return;
    for (int i = 0; i < max_children; ++i) {
        pid_t child = running_children[i];
        if (child > 0 && !signalled_children[i]) {
            ::kill(-child, signal_for_children(s));
            ::kill(-child, SIGCONT);
            signalled_children[i] = 1;
        }
    }
}

std::string signal_name(int s) {
    const char* abbrev = sigabbrev_np(s);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(s);
}

// --- interrupts ---

void install_interrupt_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait returns with EINTR
    for (int s : interrupting_signals) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    // An ignored SIGCHLD, inherited from whoever started us, would have the
    // kernel collect the children itself, and every wait for one would fail.
    signal(SIGCHLD, SIG_DFL);
    // A file-size limit then shows as a write that fails with EFBIG, which
    // the run reports and cleans up after, instead of a silent death.
    signal(SIGXFSZ, SIG_IGN);
    // The children run in process groups of their own, which are never the
    // terminal's foreground group: a child that wrote to a terminal set to
    // "tostop", or read from it, would be stopped and the run would wait
    // for it for ever. Ignored, these signals stay ignored in the children,
    // so such a write goes through and such a read fails instead.
    for (int s : {SIGTTOU, SIGTTIN}) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(s, SIG_IGN);
    }
}

void end_by_signal(int signal_number) {
    if (signal_number == SIGQUIT) {
        // The default action of SIGQUIT dumps core; the user's directory
        // gets no core file.
        struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    }
    std::fflush(nullptr);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    // Not reached for the interrupting signals; the status a shell shows
    // for a death by the signal otherwise.
    ::_exit(128 + signal_number);
}

int interrupting_signal() { return received_signal; }

std::string interruption_text(int signal_number) {
    const char* abbrev = sigabbrev_np(signal_number);
    return abbrev ? std::string("interrupted by SIG") + abbrev : std::string("interrupted by a signal");
}

int noted_children() {
    int count = 0;
    for (int i = 0; i < max_children; ++i)
        if (running_children[i] != 0) ++count;
    return count;
}

}  // namespace reelpack
