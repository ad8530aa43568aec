// Starting a program that reads our data on its standard input, the way
// reelpack starts its programs: by bare name on PATH, with an argument
// vector and no shell, waited for. Its standard output can go to a file
// that we opened, and its standard error is our console.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frames/run_program.h"

namespace reelinspect {

class piped_program {
public:
    // Starts program with args (without the program name). Its standard
    // input is a pipe that write() feeds; its standard output is output_fd
    // when that is not -1, else ours; cwd, when not empty, is its working
    // directory. Throws reelpack::run_failure when it cannot be started.
    piped_program(const std::string& program, const std::vector<std::string>& args, int output_fd = -1,
                  const std::string& cwd = "");
    // A child not yet waited for is stopped and waited for.
    ~piped_program();
    piped_program(const piped_program&) = delete;
    piped_program& operator=(const piped_program&) = delete;

    // Writes all of bytes to the child's standard input. Returns false when
    // the child has stopped reading (it ended or closed its input).
    bool write(const std::uint8_t* bytes, std::size_t count);

    // Closes the child's standard input and waits for it to end.
    reelpack::program_outcome finish();

private:
    std::string program_;
    pid_t pid_ = 0;
    int input_ = -1;
};

// Runs program with args and waits for it; its standard input is /dev/null,
// its standard output output_fd (or ours for -1), its working directory cwd
// when not empty.
reelpack::program_outcome run_program_in(const std::string& program, const std::vector<std::string>& args,
                                         int output_fd, const std::string& cwd);

}  // namespace reelinspect
