// Starting the external programs: the one that the caller names by its
// full name, with an argument vector and no shell, sharing our console,
// and waited for. Which program that is, is the caller's choice (tools/);
// this layer knows no program by name. Every child is noted while it runs,
// so that an interrupt reaches it, and collected exactly once.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reelpack {

// A running child as the platform knows it (a process id, or a process
// handle). Callers only pass it back.
struct child_handle {
    std::intptr_t id = -1;
    bool valid() const { return id != -1; }
};

// How a child ended.
struct program_outcome {
    bool exited = false;  // ended by itself; exit_code holds its status
    int exit_code = 0;
    int signal = 0;       // killed by this signal, when not exited
};

// True when the outcome is an exit with status 0.
bool succeeded(const program_outcome& outcome);

// "exit status 2" or "killed by SIGKILL".
std::string describe_outcome(const program_outcome& outcome);

// Where a child's standard streams go. By default it shares ours.
struct program_io {
    enum class input { inherit, null, pipe };
    // The child's standard input: ours, the null device, or a pipe whose
    // writing end start_program returns.
    input in = input::inherit;
    // The child's standard output, when not -1: a descriptor of ours.
    int output = -1;
    // True: the child's standard output is a pipe whose reading end
    // start_program returns (output is then not used).
    bool output_pipe = false;
    // The child's standard error, when not -1: a descriptor of ours.
    int error = -1;
    // True: the child's standard error is a pipe whose reading end
    // start_program returns (error is then not used).
    bool error_pipe = false;
    // The child's working directory, when not empty.
    std::string cwd;
};

struct started_program {
    child_handle child;
    int input = -1;   // the writing end of the input pipe, or -1
    int output = -1;  // the reading end of the output pipe, or -1
    int error = -1;   // the reading end of the error pipe, or -1
};

// A program to start, as the caller has found it.
struct program_command {
    // What messages call it ("cannot start convert: ..."): the program
    // that was asked for.
    std::string name;
    // The file that is started, by its full name.
    std::string path;
    // The name that the program gets as its own (on POSIX systems its
    // argv[0]; on Windows the command line starts with path): name when
    // empty. A program standing in for the one asked for keeps its own
    // name, for a program may act by the name that it is started under.
    std::string own_name;
    // Variables set in our own environment just before the start, which
    // the child (and every later child) inherits.
    std::vector<std::pair<std::string, std::string>> environment;
};

// True when an executable regular file called program is on the search path.
bool program_on_path(const std::string& program);

// Every executable file called program on the search path, in the path's
// order, by full name. On Windows PATH is split on ';' and the name gets
// each extension of PATHEXT that starts a program directly (.exe, .com).
std::vector<std::string> programs_on_path(const std::string& program);

// True when path names a file in the system's own folder (Windows'
// System32), whose programs the tools never take for the ones they need;
// always false on POSIX systems.
bool in_system_folder(const std::string& path);

// The longest full name by which the system starts a program, counted as
// program_path_length counts (on Windows MAX_PATH less its closing null);
// no limit (the largest size_t) on POSIX systems.
std::size_t longest_program_path();

// The length of path as the system counts it when it starts a program: in
// UTF-16 units on Windows, in bytes elsewhere.
std::size_t program_path_length(const std::string& path);

// Sets command's environment, flushes standard output, then starts
// command.path with args (not including the program's own name). Throws
// run_failure when it cannot be started, or when the run has been
// interrupted already. The child ends when the run does, however the run
// ends (on Linux, when the thread that started it ends: the tools start
// every child from their one thread).
started_program start_program(const program_command& command, const std::vector<std::string>& args,
                              const program_io& io = {});

// Waits for the child to end. When the run is interrupted meanwhile, passes
// the signal on to the child, waits for it, then throws run_failure.
program_outcome wait_program(child_handle child);

// Waits for the child as wait_program does, and calls tick about every
// period while the child runs (first after one period; never once it has
// been seen to end). When tick throws, the child is stopped and collected
// and the exception goes on.
program_outcome wait_program_ticking(child_handle child, std::chrono::milliseconds period,
                                     const std::function<void()>& tick);

// Waits for the child as wait_program does, until deadline at the latest:
// how it ended once it has ended and been collected, or nothing when the
// deadline came first (the child still runs). Passes an interrupt on to the
// child but does not throw for it.
std::optional<program_outcome> wait_program_until(child_handle child, std::chrono::steady_clock::time_point deadline);

// start_program and wait_program together.
program_outcome run_program(const program_command& command, const std::vector<std::string>& args,
                            const program_io& io = {});

// Waits until one of children (all running) ends, collects it and returns
// its position in children and how it ended. Passes an interrupt on to all
// of them but does not throw for it: the caller records the ended child first.
// Only the listed children are looked at: another child of the run that
// ends meanwhile (one that a stage runs beside them) is left to its own
// wait, and collected by none of these.
std::pair<std::size_t, program_outcome> wait_for_any(const std::vector<child_handle>& children);

// As wait_for_any, until deadline at the latest: nothing when the deadline
// came first (every listed child still runs). With no children, waits
// until the deadline (or an interrupt).
std::optional<std::pair<std::size_t, program_outcome>> wait_for_any_until(
    const std::vector<child_handle>& children, std::chrono::steady_clock::time_point deadline);

// Holds a running child where it is (on POSIX systems its process group
// gets SIGSTOP; on Windows the process is suspended), so that it takes no
// time and writes nothing until resume_program lets it go on. An interrupt
// still reaches a held child, and a wait or stop of it lets it go on first,
// so a held child never keeps the run waiting. A child that has ended
// already (and is not yet collected) is left as it is. Throws run_failure
// when the system refuses.
void pause_program(child_handle child);

// Lets a child held by pause_program go on; nothing for one that runs.
void resume_program(child_handle child) noexcept;

// Waits for the child without throwing, whatever happens; for a child whose
// result is no longer wanted.
void collect_program(child_handle child) noexcept;

// Asks the child to stop (letting it go on first when it is held), then
// collects it.
void stop_program(child_handle child) noexcept;

// Writes all of bytes to the writing end of a child's input pipe. Returns
// false when the child has stopped reading. Throws run_failure on any other
// failure.
bool write_to_pipe(int pipe, const std::uint8_t* bytes, std::size_t count, const std::string& program);
void close_pipe(int pipe);

// Appends to text what the child has written to the reading end of its
// output pipe and what can be read at once, without waiting for more.
// Returns false once the pipe has ended (no writer holds it any more).
// Throws run_failure on any other failure.
bool read_from_pipe(int pipe, std::string& text, const std::string& program);

// The number of online CPUs, at least 1.
unsigned online_cpus();

}  // namespace reelpack
