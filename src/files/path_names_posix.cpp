// How names are written on POSIX systems.
#include "files/path_names.h"

namespace reelpack {

// A backslash is an ordinary character in a POSIX name, so "a\b" is one part.
bool is_path_separator(char c) { return c == '/'; }

char path_separator() { return '/'; }

std::size_t first_separator(const std::string& name, std::size_t from) { return name.find('/', from); }

std::size_t last_separator(const std::string& name) { return name.rfind('/'); }

// "C:/x" counts as relative here, since only a leading '/' makes a name absolute.
bool is_absolute_name(const std::string& name) { return !name.empty() && name[0] == '/'; }

std::string short_path_name(const std::string&) { return ""; }
}  // namespace reelpack
