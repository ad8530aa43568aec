/*
 * Feeds a child through a pipe: the constructor starts it, write sends data, and finish closes the
 * pipe and collects it; the destructor stops a child that finish has not taken over.
 */
#include "process/piped_program.h"

namespace reelpack {

piped_program::piped_program(const program_command& command, const std::vector<std::string>& args, int output,
                             const std::string& cwd)
    : program_(command.name) {
    program_io io;
    io.in = program_io::input::pipe;
    io.output = output;
    io.cwd = cwd;
    started_program started = start_program(command, args, io);
    child_ = started.child;
    input_ = started.input;
}

piped_program::~piped_program() {
    if (input_ >= 0) close_pipe(input_);
    if (child_.valid()) stop_program(child_);
}

bool piped_program::write(const std::uint8_t* bytes, std::size_t count) {
    return write_to_pipe(input_, bytes, count, program_);
}

program_outcome piped_program::finish() {
    // Closed before the wait, since a child reading to the end of its input would otherwise never
    // end.
    close_pipe(input_);
    input_ = -1;
    child_handle child = child_;
    child_ = {};  // wait_program waits for it on every path, also when interrupted
    return wait_program(child);
}

}  // namespace reelpack
