// The endings of the temporary files' names: their shape, and the one that a
// file's own index gives, which tells the tools' own temporary files from
// others.
#pragma once

#include <string>

#include "files/file_status.h"

namespace reelpack {

// True for the six letters and digits that end a temporary file's name
// (".boot_animation.img.XXXXXX"), so that only such names are swept.
bool temporary_suffix(const std::string& text);

// The six lower-case letters and digits that end the name of a temporary
// file that the tools made, derived from the file's own index (its inode
// number; on Windows its file ID) by a fixed hash. A file of the temporary
// name's shape whose ending is not the one of its index was not made by the
// tools (one in about two thousand million would match by chance). The
// device is left out: it is the directory's, so it proves nothing, and it
// changes when a memory card is mounted again.
std::string identity_suffix(const file_identity& identity);

}  // namespace reelpack
