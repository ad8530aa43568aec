// Which file is started for a program that the tools ask for by name.
#pragma once

#include <string>

namespace reelpack {

struct program_choice {
    std::string name;     // the program that runs: the one asked for, or its stand-in
    std::string path;     // its full name (tools folder or search path); empty when none is
    std::string problem;  // when path is empty: why, and what to do, for an error line
};

// Looks program up on the search path and decides what runs in its place.
// On Windows the copy in the release's tools folder beside the running .exe
// comes first. Otherwise the first program of that name found outside the
// system's own folder is taken. ImageMagick's convert may be missing where
// ImageMagick 7 brings only magick, which takes the same arguments: then
// magick runs. A convert
// in the system's folder is never run (on Windows that is a disk tool of the
// same name); when it is the only one, problem says so.
program_choice choose_program(const std::string& program);

}  // namespace reelpack
