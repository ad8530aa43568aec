// How the platform writes file names: which characters separate the parts
// of a path, which names stand on their own without the working
// directory, and a path's short name where the system has one. Other code asks here instead of testing for a platform.
#pragma once

#include <cstddef>
#include <string>

namespace reelpack {

// '/' everywhere; on Windows '\' as well.
bool is_path_separator(char c);

// The separator that the platform writes between a folder and a name in
// what it shows: '/', on Windows '\'.
char path_separator();

// The position of the first separator in name at or after from, or npos.
std::size_t first_separator(const std::string& name, std::size_t from = 0);
// The position of the last separator in name, or npos.
std::size_t last_separator(const std::string& name);

// True when name does not depend on the working directory's path: it
// starts with a separator, or on Windows with a drive ("C:").
bool is_absolute_name(const std::string& name);

// The short (8.3) name of the existing file or folder path, as the volume
// keeps it on Windows; empty when the volume keeps none or the system
// cannot say, and always on POSIX systems, which have no short names.
std::string short_path_name(const std::string& path);

}  // namespace reelpack
