// Starting the external programs: by bare name, looked up on PATH, with an
// argument vector and no shell, sharing our console, and waited for.
#pragma once

#include <spawn.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace reelpack {

// How a child ended.
struct program_outcome {
    bool exited = false;   // ended by itself; exit_code holds its status
    int exit_code = 0;
    int signal = 0;        // killed by this signal, when not exited
};

// Decodes a status that waitpid reported for a child that ended.
program_outcome outcome_of_status(int status);

// True when the outcome is an exit with status 0.
bool succeeded(const program_outcome& outcome);

// "exit status 2" or "killed by SIGKILL".
std::string describe_outcome(const program_outcome& outcome);

// True when an executable regular file called program is on PATH.
bool program_on_path(const std::string& program);

// The argument that makes a program read name as a file: a name that
// begins with '-' gets "./" in front so that it is not taken for an option.
std::string file_argument(const std::string& name);

// The argument that makes convert read name as a plain file: besides a
// leading '-', a leading '@' (a list of files) and a ':' before the first
// '/' (a coder prefix such as "fd:" or "ephemeral:") would change what it
// reads or deletes, so such names get "./" in front as well.
std::string converter_file_argument(const std::string& name);

// Flushes standard output, then starts program with args (not including
// the program name), applying actions (when given) in the child, such as
// redirections. Throws run_failure when it cannot be started.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const posix_spawn_file_actions_t* actions = nullptr);

// Waits for the child to end, retrying on EINTR. When the run is
// interrupted meanwhile, passes the signal on to the child, waits for it,
// then throws run_failure.
program_outcome wait_program(pid_t child);

// start_program and wait_program together.
program_outcome run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace reelpack
