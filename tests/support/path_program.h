// The commands that the tests of process/ start: the first program of a
// name on PATH, as a shell would start it, without the tools' choice.
#pragma once

#include <string>

#include "process/program.h"

namespace unit_test {

// The first program called name on PATH, started under name. Throws
// std::runtime_error when there is none.
reelpack::program_command on_path(const std::string& name);

}  // namespace unit_test
