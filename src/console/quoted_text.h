// Names and words as messages show them. Code that only writes a message's
// text needs this header, not the printers of messages.h.
#pragma once

#include <string>
#include <string_view>

namespace reelpack {

// name in double quotes, for a file name or a command-line word in a
// message, so that an empty name, or one with blanks, is seen as it is.
std::string quoted(std::string_view name);

// text with control bytes written as \xNN, so that a name cannot break a
// line or move the cursor.
std::string printable(const std::string& text);

}  // namespace reelpack
