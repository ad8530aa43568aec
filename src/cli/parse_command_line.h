// Reading the command line into run_settings.
#pragma once

#include <string>
#include <vector>

#include "cli/run_settings.h"

namespace reelpack {

enum class command_line_verdict {
    accepted,
    first_usage,   // fewer than two arguments follow the program name
    second_usage,  // position 1 holds no input type
};

struct parsed_command_line {
    command_line_verdict verdict = command_line_verdict::accepted;
    run_settings settings;
    // Flags given that the input type does not use (the resize flags with
    // "-p", "-r" or "-g"), each once, in the order given; the settings keep
    // their defaults for them.
    std::vector<std::string> ignored;
};

// Fills run_settings from argv (position 0 included), or names the usage
// text to print. Prints nothing, starts nothing, touches no file. Words are
// matched whole and case-sensitively; unknown flags are passed over.
parsed_command_line parse_command_line(int argc, const char* const* argv);

}  // namespace reelpack
