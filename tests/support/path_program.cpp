/*
 * Takes the first match for a name from the PATH search and pairs it with that name, throwing when
 * there is none.
 */
#include "support/path_program.h"

#include <stdexcept>
#include <vector>

namespace unit_test {

reelpack::program_command on_path(const std::string& name) {
    const std::vector<std::string> found = reelpack::programs_on_path(name);
    if (found.empty()) throw std::runtime_error(name + " is not on PATH");
    reelpack::program_command command;
    command.name = name;
    command.path = found.front();
    return command;
}

}  // namespace unit_test
