// A program that reads our data on its standard input, started as every
// program is: by the full name that the caller found, with an argument
// vector and no shell, and waited for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "process/program.h"

namespace reelpack {

class piped_program {
public:
    // Starts command with args (without the program name). Its standard
    // input is a pipe that write() feeds; its standard output is output
    // when that is not -1, else ours; cwd, when not empty, is its working
    // directory. Throws run_failure when it cannot be started.
    piped_program(const program_command& command, const std::vector<std::string>& args, int output = -1,
                  const std::string& cwd = "");
    // A child not yet waited for is stopped and waited for.
    ~piped_program();
    piped_program(const piped_program&) = delete;
    piped_program& operator=(const piped_program&) = delete;

    // Writes all of bytes to the child's standard input. Returns false when
    // the child has stopped reading (it ended or closed its input).
    bool write(const std::uint8_t* bytes, std::size_t count);

    // Closes the child's standard input and waits for it to end.
    program_outcome finish();

private:
    std::string program_;
    child_handle child_;
    int input_ = -1;
};

}  // namespace reelpack
