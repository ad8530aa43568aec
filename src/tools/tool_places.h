// Where the programs that the tools run come from: on Windows the release
// zip's tools folder beside the .exe, then PATH; elsewhere PATH alone. And
// how to get one that is missing, for the end of an error line.
#pragma once

#include <string>

namespace reelpack {

// How to get a program that the tools need ("convert" or "gzip") on this
// system, for the end of an error line.
std::string install_advice(const std::string& program);

// Where programs are looked for, for an error line: "on PATH", or on
// Windows "in <the tools folder> or on PATH".
std::string program_places();

// The release zip's "tools" folder beside the running .exe, with a
// separator at the end; empty when the system cannot say, and always on
// POSIX systems, which take every program from PATH.
std::string tools_folder();

// The full name of file in the tools folder, when a file stands there;
// empty when none does, and always on POSIX systems. A path too long for
// Windows to start a program by is given all the same, so that the start
// says that it is too long, rather than that nothing was found.
std::string bundled_file(const std::string& file);

// The bundled program called program (file.exe in that folder), or empty.
std::string bundled_program(const std::string& program);

}  // namespace reelpack
