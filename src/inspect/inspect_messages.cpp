/*
 * Writes console output for the tool: result lines and a progress line on standard output, errors
 * and warnings on standard error. The functions share progress_open, which show_progress sets
 * after drawing and end_progress clears. Line output and error output both go through end_progress
 * first, so a half-drawn progress line is erased before other text lands on it.
 */
#include "inspect/inspect_messages.h"

#include <unistd.h>

#include <cstdio>

#include "run/messages.h"

namespace reelinspect {

namespace {

const char* const prefix = "reelinspect: ";

bool progress_open = false;

void write_error_line(const std::string& text) {
    end_progress();
    // Pushes out buffered standard output first, so that on a shared terminal the error appears
    // after the lines printed before it.
    std::fflush(stdout);
    std::string line = prefix + printable(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The two hex digits are the high and low half of the byte: 0x1b becomes \x1b. Bytes from
        // 0x80 up pass through, which leaves UTF-8 intact.
        if (c < 0x20 || c == 0x7f) {
            const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void print_line(const std::string& text) {
    end_progress();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void print_text(const char* text) { std::fputs(text, stdout); }

void print_usage_error(const std::string& text, const char* usage) {
    write_error_line(text);
    std::fputs(usage, stderr);
    std::fflush(stderr);
}

void report_error(const std::string& text) { write_error_line(text); }

void report_warning(const std::string& text) { write_error_line("warning: " + text); }

bool progress_shown() {
    // Asked once and kept for the life of the process.
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void show_progress(const std::string& text) {
    if (!progress_shown()) return;
    // Carriage return, the text, then erase to the end of the line.
    std::string line(1, '\r');
    line += printable(text);
    line += "\x1b[K";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    progress_open = true;
}

void end_progress() {
    if (!progress_open) return;
    progress_open = false;
    std::fputs("\r\x1b[K", stdout);
    std::fflush(stdout);
}

void flush_output() { reelpack::flush_output(); }

}  // namespace reelinspect
