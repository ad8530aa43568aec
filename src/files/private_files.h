// A folder of the program's own under the system's temporary folder, the
// files in it that only the user may read, and its removal at the end.
#pragma once

#include <string>

namespace reelpack {

// The system's folder for temporary files, with a separator at the end:
// $TMPDIR (when it names a folder) or /tmp; on Windows GetTempPathW's.
std::string temporary_folder();

// Creates the new file name, readable and writable by the user alone
// (mode 0600; on Windows the folder's own rights), holding text; fails
// rather than open a file that is there already. Throws run_failure.
void write_private_file(const std::string& name, const std::string& text);

// Removes dir and everything below it, never following a link out of it;
// ignores what cannot be removed.
void remove_tree_quietly(const std::string& dir) noexcept;

}  // namespace reelpack
