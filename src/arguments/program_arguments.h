// How a file name reaches a program as an argument, so that the program
// reads it as the file that it names and as nothing else.
#pragma once

#include <string>

namespace reelpack {

// The argument that makes a program read name as a file: a name that
// begins with '-' gets "./" in front so that it is not taken for an option.
std::string file_argument(const std::string& name);

// The argument that makes convert read name as a plain file: besides a
// leading '-', a leading '@' (a list of files) and a ':' before the first
// separator (a coder prefix such as "fd:" or "ephemeral:") would change
// what it reads or deletes, so such names get "./" in front as well. An
// absolute name ("/x", or "C:\x" on Windows) is left as it is.
std::string converter_file_argument(const std::string& name);

}  // namespace reelpack
