/*
 * Puts "./" before names that a program would misread, which leaves them naming the same file.
 */
#include "arguments/program_arguments.h"

#include "files/path_names.h"

namespace reelpack {

std::string file_argument(const std::string& name) {
    if (!name.empty() && name[0] == '-') return "./" + name;
    return name;
}

std::string converter_file_argument(const std::string& name) {
    // An absolute name must return early: "./" would make it relative.
    if (name.empty() || is_absolute_name(name)) return name;
    std::size_t colon = name.find(':');
    bool coder_prefix = colon != std::string::npos && colon < first_separator(name);
    if (name[0] == '-' || name[0] == '@' || coder_prefix) return "./" + name;
    return name;
}

}  // namespace reelpack
