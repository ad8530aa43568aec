/*
 * Writes console text through stdio without checking each write. A failure on standard output
 * stays in the stream's error flag until flush_output finds it and throws.
 */
#include "run/messages.h"

#include <cstdio>

namespace reelpack {

void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void print_text(const char* text) { std::fputs(text, stdout); }

void flush_output() {
    // ferror catches an earlier failed write even when this flush has nothing left to do.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::clearerr(stdout);
        throw run_failure("cannot write to standard output");
    }
}

void report_error(const std::string& text) {
    std::fflush(stdout);
    // Control bytes in a file name must not break the one-line message.
    std::string line = "reelpack: ";
    // With a signed char, bytes from 0x80 up would be negative and escaped as control bytes,
    // spoiling UTF-8 names. A line feed, 0x0a, becomes \x0a.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            const char* hex = "0123456789abcdef";
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 15];
        } else {
            line += static_cast<char>(c);
        }
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace reelpack
