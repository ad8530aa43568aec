// reelpack --studio [FILE] [--no-browser] [--port=N]: a page in the
// browser, served from this machine alone, that shows a source, the choices
// of the command line and what the console will show, builds the image by
// the same run as the command line and saves it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reelpack {

struct studio_options {
    std::string file;         // the source to start with; empty: none
    bool open_browser = true;
    int port = 0;             // 0: a free one
};

// The options after "--studio", or why they are not acceptable.
struct studio_command_line {
    std::optional<studio_options> options;
    std::string refusal;
};
studio_command_line parse_studio_words(const std::vector<std::string>& words);

// Runs the studio until Ctrl-C, the page's Quit or the idle time, and
// returns the exit status; everything that it made is gone by then.
int run_studio(const std::vector<std::string>& words);

}  // namespace reelpack
