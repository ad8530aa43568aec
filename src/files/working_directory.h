// The process's working directory, where every run makes its working files
// and the image.
#pragma once

#include <string>

namespace reelpack {

// Makes dir the working directory. Throws run_failure, saying why, when it
// cannot.
void change_working_directory(const std::string& dir);

// The working directory by its full name. Throws run_failure when the
// system cannot say.
std::string current_working_directory();

}  // namespace reelpack
