#include "console/live_line.h"

#include <cstdio>

#include "console/messages.h"
#include "console/terminal.h"

namespace reelpack {

namespace {

std::FILE* progress_file = nullptr;
bool shown = false;
bool line_open = false;

}  // namespace

void set_progress_stream(progress_stream stream) {
    progress_file = stream == progress_stream::standard_output ? stdout : stderr;
    shown = is_terminal(progress_file);
}

bool progress_shown() { return shown; }

void show_progress(const std::string& text) {
    if (!shown) return;
    if (progress_file == stderr) std::fflush(stdout);
    // Carriage return, the text, then erase to the end of the line.
    std::string line(1, '\r');
    line += printable(text);
    line += "\x1b[K";
    write_text(progress_file, line.data(), line.size());
    std::fflush(progress_file);
    line_open = true;
}

void end_progress() {
    if (!line_open) return;
    line_open = false;
    static const char erase[] = "\r\x1b[K";
    write_text(progress_file, erase, sizeof erase - 1);
    std::fflush(progress_file);
}

}  // namespace reelpack
