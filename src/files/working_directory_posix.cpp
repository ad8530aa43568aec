#include "files/working_directory.h"

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_calls_posix.h"

namespace reelpack {

void change_working_directory(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) throw run_failure("cannot work in " + quoted(dir) + ": " + errno_text());
}

std::string documents_folder() { return ""; }

}  // namespace reelpack
