// ImageMagick's configuration folder for the ImageMagick that the Windows
// release brings: its policy.xml (with its resource limits, from Debian)
// lies beside it in the tools folder, and ImageMagick reads it from
// MAGICK_CONFIGURE_PATH first. Otherwise it would look in folders of its
// compiled-in prefix. An ImageMagick of the user's, found on PATH, keeps
// its own configuration.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/program_choice.h"

namespace reelpack {

// The environment that chosen gets, asked for as program: for the bundled
// convert, MAGICK_CONFIGURE_PATH set to the tools folder; nothing for every
// other program, and always on POSIX systems. A folder whose path holds a
// ";", where ImageMagick splits the variable, is given by its short (8.3)
// name, which holds none. Throws run_failure when the volume keeps no such
// short name: ImageMagick would otherwise miss policy.xml, and with it
// Debian's limits and refused coders.
std::vector<std::pair<std::string, std::string>> magick_environment(const program_choice& chosen,
                                                                    const std::string& program);

}  // namespace reelpack
