// What reelpack says about its command line before a run: the help and the
// version it was asked for, the usage after a refused command line, and a
// warning for each word of an accepted one that changes nothing.
#pragma once

#include <optional>

#include "cli/parse_command_line.h"

namespace reelpack {

// For help or the version: prints it and gives its exit status (a failed
// write, exit_failure). For a refused command line: says why, prints the
// usage text that fits and gives exit_usage. For an accepted one: warns of
// its ignored flags and unknown words, and gives nothing, so that the run
// goes on. input_type is the first word, as typed.
std::optional<int> answer_command_line(const parsed_command_line& parsed, const char* input_type);

}  // namespace reelpack
