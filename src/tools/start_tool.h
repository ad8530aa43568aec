// Starting one of the programs that the tools run (convert, gzip, ffmpeg,
// ffprobe), by the name that the tools know it by: choose_program picks the
// file, which then gets its environment (ImageMagick's configuration
// folder), and process/ starts it. Each function here is its process/
// namesake, given the program's name instead of its command.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "process/program.h"

namespace reelpack {

// The command that starts the program that choose_program picks for
// program: by its full name, under its own name (so that "convert" runs
// ImageMagick's magick where that is all there is), with its environment.
// Throws run_failure when there is none, when Windows cannot start it by
// its path, when its environment cannot be made, or when the run has been
// interrupted already.
program_command tool_command(const std::string& program);

// start_program(tool_command(program), args, io).
started_program start_tool(const std::string& program, const std::vector<std::string>& args,
                           const program_io& io = {});

// run_program(tool_command(program), args, io).
program_outcome run_tool(const std::string& program, const std::vector<std::string>& args,
                         const program_io& io = {});

// run_reading_output(tool_command(program), ...).
program_outcome run_tool_reading_output(const std::string& program, const std::vector<std::string>& args,
                                        std::chrono::milliseconds period,
                                        const std::function<void(const std::string&)>& take,
                                        const std::function<void()>& tick = {});

// first_output_line(tool_command(program), args): empty also when no
// command can be made for program. Never throws.
std::string first_tool_output_line(const std::string& program, const std::vector<std::string>& args) noexcept;

}  // namespace reelpack
