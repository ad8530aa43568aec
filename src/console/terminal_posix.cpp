#include <unistd.h>

#include "console/terminal.h"

namespace reelpack {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace reelpack
