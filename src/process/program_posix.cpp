// Starting, waiting for and stopping child programs on POSIX systems.
// Every POSIX process call of the tools is here; the signals are
// os/interrupt_posix.cpp's.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>

#include "console/messages.h"
#include "console/run_failure.h"
#include "files/interruption.h"
#include "os/interrupt.h"
#include "process/program.h"

// Finds programs on PATH, spawns them with posix_spawn and collects them with waitpid.
// start_program asks choose_program for a full name, and that search comes back to
// programs_on_path here; it then lays out the child's streams, directory, signals and process
// group, and notes the new pid. The wait functions, collect_program and stop_program take the
// handle it returns, reap the child and drop the note. Pipe ends that start_program returns belong
// to the caller, who uses read_from_pipe or write_to_pipe on them and then close_pipe.
extern char** environ;

namespace reelpack {

namespace {

// The handle must be valid: to waitpid, a pid of -1 means whichever child ends, not a particular
// one.
pid_t pid_of(child_handle child) { return static_cast<pid_t>(child.id); }

// Splits a raw wait status: 512 is an exit with status 2, and 9 is a death by signal 9. The waits
// here do not ask for stopped children, so a status stands for an ended one.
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

// A PATH that is set but empty is returned as it is; programs_on_path then sees one empty entry,
// the current directory.
std::string search_path() {
    const char* path = std::getenv("PATH");
    if (path) return path;
    // With PATH unset, programs are looked for on the system's default
    // path, as execvp would.
    std::size_t size = confstr(_CS_PATH, nullptr, 0);
    std::string fallback(size, '\0');
    if (size > 0) confstr(_CS_PATH, fallback.data(), size);
    // confstr counts the closing null: for "/bin:/usr/bin" it gives 14, so the string holds 13
    // characters and a null, which must go or it would become part of the last folder's name.
    if (!fallback.empty() && fallback.back() == '\0') fallback.pop_back();
    return fallback;
}

// What the child does between fork and exec, all decided before the fork:
// in the child only system calls run, no allocation and no lock.
struct child_setup {
    const char* path = nullptr;
    char* const* argv = nullptr;
    pid_t parent = 0;      // our process id, taken before the fork
    int input = -1;        // the child's standard input, when not -1
    bool null_input = false;  // standard input from /dev/null
    int output = -1;       // the child's standard output, when not -1
    int error = -1;        // the child's standard error, when not -1
    const char* cwd = nullptr;
    const sigset_t* defaults = nullptr;  // signals that get their default action
    const sigset_t* mask = nullptr;      // the signal mask that the program starts with
    int report = -1;       // close-on-exec: gets errno when a step fails
};

// Makes target the child's descriptor for what source is. A descriptor
// that is already target only loses close-on-exec, which dup2 would leave.
bool place_descriptor(int source, int target) {
    if (source == target) return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(source, target) == target;
}

[[noreturn]] void fail_in_child(int report) {
    const int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// The child's side of a start; never returns. It dies with the run: the
// kernel sends it SIGKILL when the thread that forked it ends, however
// that ends (all children are started from the main thread, and the tools
// start no other thread). Had we died before the prctl took effect, our
// child would have been handed to another parent already: it then ends
// before it starts anything.
[[noreturn]] void become_program(const child_setup& setup) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(setup.report);
    if (::getppid() != setup.parent) ::_exit(127);
    // Each child leads a process group of its own, which an interrupt or
    // a stop reaches as a whole (see note_signal).
    if (::setpgid(0, 0) != 0) fail_in_child(setup.report);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (sigismember(setup.defaults, s) == 1 && ::sigaction(s, &action, nullptr) != 0) fail_in_child(setup.report);
    if (::sigprocmask(SIG_SETMASK, setup.mask, nullptr) != 0) fail_in_child(setup.report);
    if (setup.input >= 0 && !place_descriptor(setup.input, STDIN_FILENO)) fail_in_child(setup.report);
    if (setup.null_input) {
        int null_device = ::open("/dev/null", O_RDONLY);
        if (null_device < 0 || !place_descriptor(null_device, STDIN_FILENO)) fail_in_child(setup.report);
        if (null_device != STDIN_FILENO) ::close(null_device);
    }
    if (setup.output >= 0 && !place_descriptor(setup.output, STDOUT_FILENO)) fail_in_child(setup.report);
    if (setup.error >= 0 && !place_descriptor(setup.error, STDERR_FILENO)) fail_in_child(setup.report);
    if (setup.cwd && ::chdir(setup.cwd) != 0) fail_in_child(setup.report);
    ::execve(setup.path, setup.argv, environ);
    fail_in_child(setup.report);
}

}  // namespace

// --- programs ---

std::string describe_outcome(const program_outcome& outcome) {
    if (outcome.exited) return "exit status " + std::to_string(outcome.exit_code);
    return "killed by " + signal_name(outcome.signal);
}

namespace {

// Doubles the buffer while getcwd says that it is too small (ERANGE). On another failure, such as
// a removed directory, "." stands in, and names built on it stay relative.
std::string current_directory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return ".";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

// With PATH "/usr/bin::bin" and the working directory /home/u, program x is looked for as
// /usr/bin/x, /home/u/./x and /home/u/bin/x. A folder listed twice gives its program twice; no
// match gives an empty vector.
std::vector<std::string> programs_on_path(const std::string& program) {
    std::vector<std::string> found;
    std::string path = search_path();
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry means the current directory. A relative entry is
        // made absolute, so that the program is still found by a child that
        // starts in another working directory.
        std::string candidate;
        if (dir.empty() || dir[0] != '/') {
            candidate = current_directory();
            candidate += '/';
        }
        candidate += dir.empty() ? std::string(".") : dir;
        candidate += '/';
        candidate += program;
        struct stat info;
        // The file type is checked as well as X_OK, since a directory that may be searched passes
        // access too. stat follows symbolic links, so a link to a program counts.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            found.push_back(candidate);
        if (end == std::string::npos) return found;
        start = end + 1;
    }
}

bool program_on_path(const std::string& program) { return !programs_on_path(program).empty(); }

// Being false for each path, this makes choose_program take the first match on PATH.
bool in_system_folder(const std::string&) { return false; }

std::size_t longest_program_path() { return static_cast<std::size_t>(-1); }

std::size_t program_path_length(const std::string& path) { return path.size(); }

namespace {

// The program's argument vector: its own name, args, and the closing null.
// The pointers are into own_name and args, which outlive the start.
std::vector<char*> argument_vector(const std::string& own_name, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(own_name.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The pipes of one start; every end still held is closed on the way out,
// also when the start fails.
struct start_pipes {
    int input[2] = {-1, -1};   // the child's standard input, when piped
    int output[2] = {-1, -1};  // the child's standard output, when piped
    int error[2] = {-1, -1};   // the child's standard error, when piped
    int report[2] = {-1, -1};  // the child's error of a failed step
    start_pipes() = default;
    start_pipes(const start_pipes&) = delete;
    start_pipes& operator=(const start_pipes&) = delete;
    ~start_pipes() {
        for (int* ends : {input, output, error, report})
            for (int i = 0; i < 2; ++i) close_end(ends[i]);
    }
    static void close_end(int& end) {
        if (end >= 0) ::close(end), end = -1;
    }
    // Hands the end over to the caller, who closes it.
    static int take(int& end) {
        int taken = end;
        end = -1;
        return taken;
    }
};

[[noreturn]] void fail_start(const std::string& what, int error) {
    throw run_failure(what + ": " + std::strerror(error));
}

void make_pipes(start_pipes& pipes, const program_io& io, const std::string& program) {
    if (io.in == program_io::input::pipe) {
        if (::pipe2(pipes.input, O_CLOEXEC) != 0) fail_start("cannot make a pipe", errno);
    }
    if (io.output_pipe) {
        // Our end never blocks: the run reads it between its looks at the
        // child. The child's end blocks as a standard output should.
        if (::pipe2(pipes.output, O_CLOEXEC) != 0 || ::fcntl(pipes.output[0], F_SETFL, O_NONBLOCK) != 0)
            fail_start("cannot make a pipe", errno);
    }
    if (io.error_pipe) {
        if (::pipe2(pipes.error, O_CLOEXEC) != 0 || ::fcntl(pipes.error[0], F_SETFL, O_NONBLOCK) != 0)
            fail_start("cannot make a pipe", errno);
    }
    // The child writes the error of a failed step here; the exec closes it.
    if (::pipe2(pipes.report, O_CLOEXEC) != 0) fail_start("cannot start " + program, errno);
}

// The signals that the children get the default action for: those that we
// catch or ignore (an ignored SIGPIPE would otherwise be inherited).
sigset_t default_signals() {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current;
        // Signals ignored by whoever started us stay ignored for the children.
        if (s != SIGPIPE && s != SIGXFSZ && sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&defaults, s);
    }
    return defaults;
}

void set_environment(const program_command& command) {
    for (const auto& [variable, value] : command.environment)
        if (::setenv(variable.c_str(), value.c_str(), 1) != 0) fail_start("cannot start " + command.name, errno);
}

// Forks the child, which becomes the program. fork, not posix_spawn, which
// cannot have the child die with us (see become_program); and not vfork,
// whose child shares our memory and whose parent's signal handlers would
// run on it: our process is small and starts its programs one at a time,
// so a copy costs little. Every signal is blocked across the fork, so that
// no handler of ours runs in the child before it has put the defaults back.
pid_t fork_program(child_setup& setup, const std::string& program) {
    sigset_t all, ours;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &ours);
    setup.mask = &ours;
    const pid_t child = ::fork();
    if (child == 0) become_program(setup);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
    setup.mask = nullptr;
    if (child < 0) fail_start("cannot start " + program, fork_error);
    return child;
}

// Waits until the child has started the program (the exec closed its end
// of the report pipe: nothing comes) or failed a step before it (an error
// number comes); a failed child is collected and the start fails.
void await_exec(start_pipes& pipes, pid_t child, const std::string& program) {
    start_pipes::close_end(pipes.report[1]);
    int child_error = 0;
    ssize_t got;
    while ((got = ::read(pipes.report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    if (got > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        fail_start("cannot start " + program, got == sizeof child_error ? child_error : EIO);
    }
    start_pipes::close_end(pipes.report[0]);
}

}  // namespace

started_program start_program(const program_command& command, const std::vector<std::string>& args,
                              const program_io& io) {
    throw_if_interrupted();
    set_environment(command);
    flush_output();
    const std::string& own_name = command.own_name.empty() ? command.name : command.own_name;
    std::vector<char*> argv = argument_vector(own_name, args);
    start_pipes pipes;
    make_pipes(pipes, io, command.name);
    const sigset_t defaults = default_signals();

    child_setup setup;
    setup.path = command.path.c_str();
    setup.argv = argv.data();
    setup.parent = ::getpid();
    if (io.in == program_io::input::pipe) setup.input = pipes.input[0];
    setup.null_input = io.in == program_io::input::null;
    setup.output = io.output_pipe ? pipes.output[1] : io.output;
    setup.error = io.error_pipe ? pipes.error[1] : io.error;
    if (!io.cwd.empty()) setup.cwd = io.cwd.c_str();
    setup.defaults = &defaults;
    setup.report = pipes.report[1];

    const pid_t child = fork_program(setup, command.name);
    await_exec(pipes, child, command.name);
    note_child_started(child);
    started_program started;
    started.child.id = child;
    if (io.in == program_io::input::pipe) started.input = start_pipes::take(pipes.input[1]);
    if (io.output_pipe) started.output = start_pipes::take(pipes.output[0]);
    if (io.error_pipe) started.error = start_pipes::take(pipes.error[0]);
    return started;
}

// A signal breaks waitpid off with EINTR, and the next turn passes it on to the child before
// waiting again.
program_outcome wait_program(child_handle child) {
    int status = 0;
    for (;;) {
        pass_interrupt_on();
        if (::waitpid(pid_of(child), &status, 0) >= 0) {
            note_child_ended(pid_of(child));
            break;
        }
        if (errno != EINTR) throw run_failure(std::string("cannot wait for a child: ") + std::strerror(errno));
    }
    // Thrown only after the child is reaped and its note dropped, so an interrupted run leaves
    // neither behind; the child's status is then discarded.
    throw_if_interrupted();
    return outcome_of_status(status);
}

std::optional<program_outcome> wait_program_until(child_handle child, std::chrono::steady_clock::time_point deadline) {
    // The child is looked at this often, so that its end is noticed soon.
    const std::chrono::milliseconds slice{20};
    const pid_t pid = pid_of(child);
    int status = 0;
    for (;;) {
        pass_interrupt_on();
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            note_child_ended(pid);
            return outcome_of_status(status);
        }
        if (ended < 0 && errno != EINTR) throw run_failure(std::string("cannot wait for a child: ") + std::strerror(errno));
        // Checked after waitpid, so a child that has already ended is reported even when the
        // deadline has passed. With a deadline 50 ms away the looks come at about 0, 20, 40 and 60
        // ms, and the last one gives up.
        if (ended == 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // A signal cuts the sleep short (the handlers do not restart it);
        // the loop then passes it on to the child and keeps waiting.
        struct timespec pause = {0, static_cast<long>(std::chrono::nanoseconds(slice).count())};
        ::nanosleep(&pause, nullptr);
    }
}

namespace {

// A descriptor that becomes readable when the process ends (Linux 5.3 and
// later), or -1.
int process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Sleeps until one of pids may have ended, or timeout_ms passes (-1: no
// limit), or a signal comes. Where the system has no descriptors for
// processes, sleeps a short slice instead: the caller looks again.
void sleep_until_one_may_end(const std::vector<pid_t>& pids, int timeout_ms) {
    std::vector<struct pollfd> looks;
    bool all = true;
    for (pid_t pid : pids) {
        int fd = process_descriptor(pid);
        if (fd < 0) {
            all = false;
            break;
        }
        looks.push_back({fd, POLLIN, 0});
    }
    const int slice_ms = 5;
    if (!all && (timeout_ms < 0 || timeout_ms > slice_ms)) timeout_ms = slice_ms;
    // A signal cuts the poll short (the handlers do not restart it).
    ::poll(looks.data(), all ? looks.size() : 0, timeout_ms);
    for (const struct pollfd& look : looks) ::close(look.fd);
}

}  // namespace

std::optional<std::pair<std::size_t, program_outcome>> wait_for_any_until(
    const std::vector<child_handle>& children, std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    std::vector<pid_t> pids;
    for (const child_handle& child : children) pids.push_back(pid_of(child));
    for (;;) {
        pass_interrupt_on();
        // Each listed child is asked for by its own id: a child that is not
        // listed and has ended stays for its own wait.
        for (std::size_t i = 0; i < pids.size(); ++i) {
            int status = 0;
            pid_t ended;
            while ((ended = ::waitpid(pids[i], &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            if (ended == pids[i]) {
                note_child_ended(pids[i]);
                return std::make_pair(i, outcome_of_status(status));
            }
            if (ended < 0) throw run_failure(std::string("cannot wait for a child: ") + std::strerror(errno));
        }
        int timeout_ms = -1;
        if (deadline != clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) return std::nullopt;
            timeout_ms = static_cast<int>(std::min<long long>(left, 60000));
        }
        // After an interrupt the children are ending: look again soon, so
        // that one which missed the signal gets it passed on.
        if (interrupting_signal() != 0 && (timeout_ms < 0 || timeout_ms > 100)) timeout_ms = 100;
        sleep_until_one_may_end(pids, timeout_ms);
    }
}

std::pair<std::size_t, program_outcome> wait_for_any(const std::vector<child_handle>& children) {
    if (children.empty()) throw run_failure("internal error: a wait for no child");
    return *wait_for_any_until(children, std::chrono::steady_clock::time_point::max());
}

void pause_program(child_handle child) {
    if (::kill(-pid_of(child), SIGSTOP) != 0 && errno != ESRCH)
        throw run_failure(std::string("cannot hold a child: ") + std::strerror(errno));
}

void resume_program(child_handle child) noexcept { ::kill(-pid_of(child), SIGCONT); }

void collect_program(child_handle child) noexcept {
    pid_t pid = pid_of(child);
    // A held child would never end.
    resume_program(child);
    int status = 0;
    for (;;) {
        pass_interrupt_on();
        if (::waitpid(pid, &status, 0) >= 0 || errno != EINTR) break;
    }
    note_child_ended(pid);
}

// The negative pid addresses the whole process group, which start_program made the child lead, so
// programs that it started there get SIGTERM too. Returns only once the child itself has ended.
void stop_program(child_handle child) noexcept {
    ::kill(-pid_of(child), SIGTERM);
    // A held child gets the signal once it goes on.
    collect_program(child);
}

// A write may take only part: of 100000 bytes the first call may accept 65536, and the loop goes
// on with the other 34464. EPIPE comes back as an error only while SIGPIPE does not end our
// process.
bool write_to_pipe(int pipe, const std::uint8_t* bytes, std::size_t count, const std::string& program) {
    while (count > 0) {
        ssize_t n = ::write(pipe, bytes, count);
        if (n < 0) {
            if (errno == EINTR) {
                throw_if_interrupted();
                continue;
            }
            if (errno == EPIPE) return false;
            throw run_failure("cannot write to " + program + ": " + std::strerror(errno));
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void close_pipe(int pipe) {
    if (pipe >= 0) ::close(pipe);
}

// Relies on the O_NONBLOCK that start_program sets; on a blocking descriptor the loop would wait
// until the pipe ended. With 5000 bytes waiting it reads 4096, then 904, then gets EAGAIN and
// returns true. Text may have been added even when the result is false, so callers must look at it
// either way.
bool read_from_pipe(int pipe, std::string& text, const std::string& program) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipe, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) {
            throw_if_interrupted();
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        throw run_failure("cannot read from " + program + ": " + std::strerror(errno));
    }
}

unsigned online_cpus() {
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, which becomes 1 here instead of a huge unsigned
    // number.
    return cpus < 1 ? 1u : static_cast<unsigned>(cpus);
}

}  // namespace reelpack
