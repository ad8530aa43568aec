/*
 * Puts "./" before names that a program would read as something other than a file.
 */
#include "frames/program_arguments.h"

namespace reelpack {

std::string file_argument(const std::string& name) {
    if (!name.empty() && name[0] == '-') return "./" + name;
    return name;
}

std::string converter_file_argument(const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    std::size_t colon = name.find(':');
    // Without a '/' find gives npos, above any colon's position, so "a:b" counts and "d/a:b" does
    // not.
    bool coder_prefix = colon != std::string::npos && colon < name.find('/');
    if (name[0] == '-' || name[0] == '@' || coder_prefix) return "./" + name;
    return name;
}

}  // namespace reelpack
