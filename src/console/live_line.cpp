/*
 * Draws and erases one terminal line on the chosen stream. The text gets no line end, so other
 * printers must call end_live_line first. The flag line_open records that text stands there, which
 * makes a repeated end_live_line harmless.
 */
#include "console/live_line.h"

#include <cstdio>

#include "console/quoted_text.h"
#include "console/terminal.h"

namespace reelpack {

namespace {

std::FILE* line_file = nullptr;
bool shown = false;
bool line_open = false;

}  // namespace

void set_live_line_stream(live_line_stream stream) {
    line_file = stream == live_line_stream::standard_output ? stdout : stderr;
    shown = is_terminal(line_file);
}

bool live_line_shown() { return shown; }

void show_live_line(const std::string& text) {
    if (!shown) return;
    // Lines still buffered in stdout would otherwise reach the terminal later, on top of this one.
    if (line_file == stderr) std::fflush(stdout);
    // Carriage return, the text, then erase to the end of the line.
    std::string line(1, '\r');
    line += printable(text);
    line += "\x1b[K";
    write_text(line_file, line.data(), line.size());
    std::fflush(line_file);
    line_open = true;
}

void end_live_line() {
    if (!line_open) return;
    line_open = false;
    static const char erase[] = "\r\x1b[K";
    write_text(line_file, erase, sizeof erase - 1);
    std::fflush(line_file);
}

}  // namespace reelpack
