// A program whose standard output the run reads while it runs (ffprobe's
// report, ffmpeg's progress), through a pipe, on every platform alike.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "process/program.h"

namespace reelpack {

// Starts command with args, its standard input the null device and its
// standard output a pipe, and waits for it as wait_program_ticking does.
// About every period, and once more when the child has ended, what it has
// written since is handed to take (the text, possibly cut anywhere);
// between those, tick is called when given. When take or tick throws, the
// child is stopped and collected and the exception goes on. The pipe is
// closed on every path.
program_outcome run_reading_output(const program_command& command, const std::vector<std::string>& args,
                                   std::chrono::milliseconds period, const std::function<void(const std::string&)>& take,
                                   const std::function<void()>& tick = {});

// Runs command with args, its input the null device, and returns the first
// line that it writes to standard output (without the line end); empty when
// it cannot be run or writes nothing. Never throws: for a question asked
// after a failure, such as a program's version.
std::string first_output_line(const program_command& command, const std::vector<std::string>& args) noexcept;

}  // namespace reelpack
