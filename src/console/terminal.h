// Whether a standard stream is a terminal, and writing text to one.
#pragma once

#include <cstddef>
#include <cstdio>

namespace reelpack {

bool is_terminal(std::FILE* stream);

// Writes size bytes of UTF-8 text to stream. Where stream is a Windows
// console, the text goes as UTF-16 (WriteConsoleW), so that every letter
// shows whatever the console's code page; anywhere else, and on POSIX
// systems, the bytes go as they are. A failure leaves the stream's error
// flag set, as a failed fwrite does.
void write_text(std::FILE* stream, const char* text, std::size_t size);

}  // namespace reelpack
