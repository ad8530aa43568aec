#include "run/interrupt.h"

#include <csignal>
#include <cstring>
#include <string>

#include "run/messages.h"

namespace reelpack {

namespace {

volatile std::sig_atomic_t received_signal = 0;

extern "C" void note_signal(int signal_number) { received_signal = signal_number; }

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int interrupting_signal() { return received_signal; }

void throw_if_interrupted() {
    int s = received_signal;
    if (s == 0) return;
    const char* abbrev = sigabbrev_np(s);
    throw run_failure(abbrev ? std::string("interrupted by SIG") + abbrev : std::string("interrupted by a signal"));
}

}  // namespace reelpack
