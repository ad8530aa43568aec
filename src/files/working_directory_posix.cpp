#include "files/working_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/messages.h"

namespace reelpack {

void change_working_directory(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0)
        throw run_failure("cannot work in " + quoted(dir) + ": " + std::strerror(errno));
}

}  // namespace reelpack
