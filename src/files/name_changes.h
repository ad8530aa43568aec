// Removing and renaming files.
#pragma once

#include <string>

namespace reelpack {

// Removes name; throws run_failure when it exists and cannot be removed.
void remove_file(const std::string& name);
// Removes name, ignoring every failure (for clean-up on the way out).
void remove_quietly(const std::string& name);
// Gives from the name to, replacing what stands there. Throws run_failure.
void rename_file(const std::string& from, const std::string& to);
// Gives the file existing a second name, name, where nothing stands yet:
// a hard link, or, where the file system makes none (another file system),
// a symbolic link where the system makes those for anyone (POSIX). False
// when neither can be made; nothing is left at name then.
bool link_file(const std::string& existing, const std::string& name);

}  // namespace reelpack
