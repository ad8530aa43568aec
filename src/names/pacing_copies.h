// The hidden copies that the pacing of a GIF writes: each frame_N.rgba that
// repeats a GIF frame is written as a new file (files/new_file.h), under
// the temporary name "." + frame_N.rgba + "." + six letters or digits, and
// renamed when it is whole. A run killed with SIGKILL meanwhile leaves it;
// a later run removes it when it can prove it such, as it does the
// temporary image.
#pragma once

#include <string>
#include <vector>

namespace reelpack {

// The name shape, as messages and the manual page give it.
inline constexpr const char* pacing_copy_shape = ".frame_N.rgba.XXXXXX";

// True when name (without a directory) has that shape, with N as the
// working names write it (decimal, no leading zeros, a frame index).
// Letters are compared as they are: a caller that ignores case lowers the
// name first.
bool is_pacing_copy_name(const std::string& name);

// Refuses with run_failure a source whose own name (after its directory
// part) has that shape in any case: the sweep looks at every such name, so
// none of them may be a user's frame.
void refuse_pacing_copy_name(const std::string& source);

// Removes the pacing copies in the current directory that killed runs left:
// those that it can prove were made by the tools and are abandoned (see
// remove_abandoned_temporaries). Returns the names of the other files of
// that shape, which stay as they are, in the order of their frame numbers.
std::vector<std::string> remove_abandoned_pacing_copies() noexcept;

// The same, and one warning, held until the run has succeeded, that names
// the files of that shape that stay (the first eight, and how many more).
void sweep_abandoned_pacing_copies();

}  // namespace reelpack
