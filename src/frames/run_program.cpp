/*
 * Starts programs by bare name and turns the way they end into a program_outcome. start_program
 * hands back a child's pid, which goes to wait_program once: that call reaps the child and decodes
 * its status. The interrupt code is told of the child after a successful spawn and again after the
 * reap, and both functions throw when the run has been interrupted. program_on_path looks a
 * program up without starting anything.
 */
#include "frames/run_program.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "run/interrupt.h"
#include "run/messages.h"

extern char** environ;

namespace reelpack {

namespace {

std::string signal_name(int s) {
    const char* abbrev = sigabbrev_np(s);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(s);
}

std::string search_path() {
    const char* path = std::getenv("PATH");
    if (path) return path;
    // posix_spawnp falls back to the system's default path when PATH is unset.
    std::size_t size = confstr(_CS_PATH, nullptr, 0);
    // size counts the terminating NUL, so the buffer has room for it and it is dropped again
    // below.
    std::string fallback(size, '\0');
    if (size > 0) confstr(_CS_PATH, fallback.data(), size);
    if (!fallback.empty() && fallback.back() == '\0') fallback.pop_back();
    return fallback;
}

}  // namespace

program_outcome outcome_of_status(int status) {
    program_outcome outcome;
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

bool succeeded(const program_outcome& outcome) { return outcome.exited && outcome.exit_code == 0; }

std::string describe_outcome(const program_outcome& outcome) {
    if (outcome.exited) return "exit status " + std::to_string(outcome.exit_code);
    return "killed by " + signal_name(outcome.signal);
}

bool program_on_path(const std::string& program) {
    std::string path = search_path();
    std::size_t start = 0;
    // Takes one entry a turn: "/bin:" yields "/bin" and then an empty entry, so a trailing colon
    // also searches the current directory.
    while (true) {
        std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry means the current directory.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat info;
        // The regular-file test is needed because directories usually carry the execute bit too,
        // and access alone would accept them.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::string file_argument(const std::string& name) {
    if (!name.empty() && name[0] == '-') return "./" + name;
    return name;
}

std::string converter_file_argument(const std::string& name) {
    // An absolute name begins with neither mark, and no colon in it comes before its first '/'.
    if (name.empty() || name[0] == '/') return name;
    std::size_t colon = name.find(':');
    bool coder_prefix = colon != std::string::npos && colon < name.find('/');
    if (name[0] == '-' || name[0] == '@' || coder_prefix) return "./" + name;
    return name;
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const posix_spawn_file_actions_t* actions) {
    throw_if_interrupted();
    // Our buffered text goes out first; the child shares the console and could otherwise get ahead
    // of it.
    flush_output();
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    // argv borrows the strings' own storage, so program and args must stay alive and unchanged
    // until the spawn returns; the casts only satisfy the char* signature.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The children get the default action for the signals that we catch or
    // ignore (an ignored SIGPIPE would otherwise be inherited).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current;
        // Signals ignored by whoever started us stay ignored for the children.
        if (s != SIGPIPE && sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&defaults, s);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int error = posix_spawnp(&child, program.c_str(), actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (error != 0) throw run_failure("cannot start " + program + ": " + std::strerror(error));
    note_child_started(child);
    return child;
}

program_outcome wait_program(pid_t child) {
    int status = 0;
    bool passed_on = false;
    for (;;) {
        int s = interrupting_signal();
        // passed_on keeps a further turn of the loop, after waitpid was interrupted, from sending
        // the signal to the child again.
        if (s != 0 && !passed_on) {
            ::kill(child, s);
            passed_on = true;
        }
        if (::waitpid(child, &status, 0) >= 0) {
            note_child_ended(child);
            break;
        }
        if (errno != EINTR) throw run_failure(std::string("cannot wait for a child: ") + std::strerror(errno));
    }
    // Comes after the reap, so an interrupted run leaves no zombie; the throw discards the status
    // even of a child that succeeded.
    throw_if_interrupted();
    return outcome_of_status(status);
}

program_outcome run_program(const std::string& program, const std::vector<std::string>& args) {
    return wait_program(start_program(program, args));
}

}  // namespace reelpack
