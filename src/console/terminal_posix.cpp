/*
 * Asks isatty about the stream's descriptor and hands text to fwrite byte for byte.
 */
#include <unistd.h>

#include "console/terminal.h"

namespace reelpack {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void write_text(std::FILE* stream, const char* text, std::size_t size) { std::fwrite(text, 1, size, stream); }

}  // namespace reelpack
