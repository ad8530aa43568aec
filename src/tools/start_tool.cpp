/*
 * Turns a tool's name into a command that can be started, and hands it to the functions that run
 * programs. tool_command does the shared work in order: stop if interrupted, choose the file, set
 * its environment, check its path length. The other functions build their command through it on
 * each call, so a failure there throws before anything is started; first_tool_output_line alone
 * turns it into an empty string.
 */
#include "tools/start_tool.h"

#include "console/messages.h"
#include "files/interruption.h"
#include "process/program_output.h"
#include "tools/magick_configuration.h"
#include "tools/program_choice.h"

namespace reelpack {

program_command tool_command(const std::string& program) {
    // Checked first, so that an interrupted run neither looks for a program nor starts another.
    throw_if_interrupted();
    const program_choice chosen = choose_program(program);
    if (chosen.path.empty()) throw run_failure("cannot start " + program + ": " + chosen.problem);
    program_command command;
    // name stays the one asked for, while own_name is the one that runs: where magick stands in
    // for convert they are "convert" and "magick".
    command.name = program;
    command.path = chosen.path;
    command.own_name = chosen.name;
    // This can throw run_failure as well, when the tools folder can't be written in a form that
    // ImageMagick takes.
    command.environment = magick_environment(chosen, program);
    // Only Windows has such a limit (MAX_PATH).
    const std::size_t length = program_path_length(chosen.path);
    // A path of exactly the longest length still passes.
    if (length > longest_program_path())
        throw run_failure("cannot start " + program + ": its path, " + chosen.path + ", is " + std::to_string(length) +
                          " characters long, more than the " + std::to_string(longest_program_path()) +
                          " that Windows starts a program by; move the reelpack folder to a shorter path");
    return command;
}

started_program start_tool(const std::string& program, const std::vector<std::string>& args,
                           const program_io& io) {
    return start_program(tool_command(program), args, io);
}

program_outcome run_tool(const std::string& program, const std::vector<std::string>& args, const program_io& io) {
    return run_program(tool_command(program), args, io);
}

program_outcome run_tool_reading_output(const std::string& program, const std::vector<std::string>& args,
                                        std::chrono::milliseconds period,
                                        const std::function<void(const std::string&)>& take,
                                        const std::function<void()>& tick) {
    return run_reading_output(tool_command(program), args, period, take, tick);
}

// Whatever is thrown, an interruption included, ends as "", so a caller can't tell a missing
// program from other failures. Without the catch-all, an exception leaving this noexcept function
// would end the process.
std::string first_tool_output_line(const std::string& program, const std::vector<std::string>& args) noexcept {
    try {
        return first_output_line(tool_command(program), args);
    } catch (...) {
        return "";
    }
}

}  // namespace reelpack
