/*
 * Changes and reports the process-wide working directory through chdir and getcwd, turning a
 * failure of either into a run_failure with the system's reason.
 */
#include "files/working_directory.h"

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_calls_posix.h"

namespace reelpack {

void change_working_directory(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) throw run_failure("cannot work in " + quoted(dir) + ": " + errno_text());
}

std::string current_working_directory() {
    std::string path(4096, '\0');
    // ERANGE means the buffer is too small: 4096 bytes become 8192, and so on.
    for (;;) {
        if (::getcwd(path.data(), path.size())) return path.c_str();
        if (errno != ERANGE) throw run_failure("cannot tell the working directory: " + errno_text());
        path.resize(path.size() * 2);
    }
}

}  // namespace reelpack
