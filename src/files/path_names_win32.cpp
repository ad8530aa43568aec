// How names are written on Windows.
#include "files/path_names.h"

namespace reelpack {

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

std::size_t first_separator(const std::string& name, std::size_t from) { return name.find_first_of("/\\", from); }

std::size_t last_separator(const std::string& name) { return name.find_last_of("/\\"); }

bool is_absolute_name(const std::string& name) {
    if (name.empty()) return false;
    if (is_path_separator(name[0])) return true;
    // A drive: "C:\x", and "C:x", which is relative to that drive's own
    // directory, not to ours.
    char c = name[0];
    return name.size() >= 2 && name[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}
}  // namespace reelpack
