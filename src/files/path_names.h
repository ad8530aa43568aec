// How the platform writes file names: which characters separate the parts
// of a path, and which names stand on their own without the working
// directory. Other code asks here instead of testing for a platform.
#pragma once

#include <cstddef>
#include <string>

namespace reelpack {

// '/' everywhere; on Windows '\' as well.
bool is_path_separator(char c);

// The position of the first separator in name at or after from, or npos.
std::size_t first_separator(const std::string& name, std::size_t from = 0);
// The position of the last separator in name, or npos.
std::size_t last_separator(const std::string& name);

// True when name does not depend on the working directory's path: it
// starts with a separator, or on Windows with a drive ("C:").
bool is_absolute_name(const std::string& name);

}  // namespace reelpack
