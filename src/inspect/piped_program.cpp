/*
 * Runs child programs with chosen standard streams and working directory. A piped_program starts
 * its child in the constructor, takes data through write() and is ended by finish(), which hands
 * the child to wait_program. input_ and pid_ record what is still owned: finish() clears both, and
 * the destructor cleans up whatever is left.
 */
#include "inspect/piped_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "run/interrupt.h"
#include "run/messages.h"

namespace reelinspect {

using reelpack::run_failure;

namespace {

// The file actions of one start, freed on every path.
struct file_actions {
    posix_spawn_file_actions_t actions;
    file_actions() {
        if (posix_spawn_file_actions_init(&actions) != 0) throw run_failure("cannot prepare a child program");
    }
    ~file_actions() { posix_spawn_file_actions_destroy(&actions); }
    file_actions(const file_actions&) = delete;
    file_actions& operator=(const file_actions&) = delete;
};

// The posix_spawn calls return their error number instead of setting errno, so it is passed in.
void check(int error, const std::string& program) {
    if (error != 0) throw run_failure("cannot start " + program + ": " + std::strerror(error));
}

// Starts program as reelpack starts its programs; input_fd becomes the
// child's standard input (or /dev/null for -1).
pid_t spawn_with(const std::string& program, const std::vector<std::string>& args, int input_fd, int output_fd,
                 const std::string& cwd) {
    file_actions setup;
    // The duplicate on standard input stays open in the child, while the pipe's own descriptors
    // close on exec.
    if (input_fd >= 0) check(posix_spawn_file_actions_adddup2(&setup.actions, input_fd, STDIN_FILENO), program);
    else check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0), program);
    if (output_fd >= 0) check(posix_spawn_file_actions_adddup2(&setup.actions, output_fd, STDOUT_FILENO), program);
    if (!cwd.empty()) check(posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str()), program);
    return reelpack::start_program(program, args, &setup.actions);
}

}  // namespace

piped_program::piped_program(const std::string& program, const std::vector<std::string>& args, int output_fd,
                             const std::string& cwd)
    : program_(program) {
    int ends[2];
    // Without O_CLOEXEC the child would inherit the write end of its own input and never see the
    // end of the data.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw run_failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    // The destructor does not run when a constructor throws, so both ends are closed by hand.
    try {
        pid_ = spawn_with(program, args, ends[0], output_fd, cwd);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    ::close(ends[0]);
    input_ = ends[1];
}

piped_program::~piped_program() {
    if (input_ >= 0) ::close(input_);
    // After finish() pid_ is 0. The test matters, since kill with pid 0 would signal our whole
    // process group.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reelpack::note_child_ended(pid_);
    }
}

bool piped_program::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(input_, bytes, count);
        if (n < 0) {
            if (errno == EINTR) {
                reelpack::throw_if_interrupted();
                continue;
            }
            // This is reached only while SIGPIPE is ignored; otherwise the signal would end the
            // process first.
            if (errno == EPIPE) return false;
            throw run_failure("cannot write to " + program_ + ": " + std::strerror(errno));
        }
        // A pipe may take only part of the data, so the loop goes on with the rest.
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

reelpack::program_outcome piped_program::finish() {
    ::close(input_);
    input_ = -1;
    pid_t child = pid_;
    pid_ = 0;  // wait_program waits for it on every path, also when interrupted
    return reelpack::wait_program(child);
}

reelpack::program_outcome run_program_in(const std::string& program, const std::vector<std::string>& args,
                                         int output_fd, const std::string& cwd) {
    return reelpack::wait_program(spawn_with(program, args, -1, output_fd, cwd));
}

}  // namespace reelinspect
