// Where the programs come from on POSIX systems: PATH, filled by the
// system's packages.
#include "tools/tool_places.h"

namespace reelpack {

std::string install_advice(const std::string& program) {
    std::string package = program == "convert" ? "imagemagick" : program == "ffprobe" ? "ffmpeg" : program;
    return "install the Debian package " + package + " (apt-get install " + package + ")";
}

std::string program_places() { return "on PATH"; }

std::string tools_folder() { return ""; }

std::string bundled_file(const std::string&) { return ""; }

std::string bundled_program(const std::string&) { return ""; }

}  // namespace reelpack
