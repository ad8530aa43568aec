// The copy of a file's bytes onto the end of a new file.
#pragma once

#include <cstdint>

#include "files/input_file.h"
#include "files/new_file.h"

namespace reelpack {

// Copies length bytes from the start of in onto the end of out, with the
// kernel's copy where it can and a read/write loop where it cannot (another
// file system), so that memory stays the same whatever the size. Checks for
// an interrupt between chunks. Returns the bytes copied, fewer when the file
// has become shorter. Throws run_failure when a read or write fails.
std::int64_t append_copy(const input_file& in, new_file& out, std::int64_t length);

}  // namespace reelpack
