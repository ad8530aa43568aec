// Reading, making and removing directories.
#pragma once

#include <string>
#include <vector>

namespace reelpack {

// The names in directory dir (without "." and ".."). Throws run_failure.
std::vector<std::string> directory_entries(const std::string& dir);
// Creates directory name. Throws run_failure.
void make_directory(const std::string& name);
// Removes the empty directory name, ignoring failure.
void remove_directory_quietly(const std::string& name);
// Creates a new private directory whose name is prefix followed by six
// unique characters, and returns its name. Throws run_failure.
std::string make_unique_directory(const std::string& prefix);

}  // namespace reelpack
