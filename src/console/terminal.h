// Whether a standard stream is a terminal.
#pragma once

#include <cstdio>

namespace reelpack {

bool is_terminal(std::FILE* stream);

}  // namespace reelpack
