// Where the running program's own file lies, for the files that a release
// puts beside it.
#pragma once

#include <string>

namespace reelpack {

// The folder of the running program's file, with a separator at the end;
// empty when the system cannot say.
std::string own_program_folder();

// The running program's own file by its full name; empty when the system
// cannot say. For a tool that starts itself again (the studio's builds).
std::string own_program_file();

}  // namespace reelpack
