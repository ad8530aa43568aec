// reelinspect's command line and its usage text.
#pragma once

#include <optional>
#include <string>

#include "inspect/frame_geometry.h"

namespace reelinspect {

struct inspect_options {
    std::string image;
    std::optional<std::string> extract_dir;   // --extract DIR
    std::optional<std::string> preview_file;  // --preview FILE
    std::optional<std::string> player_file;   // --player FILE
    std::optional<frame_size> size;           // --size WxH
    bool all_frames = false;                  // --all: the preview shows every frame
};

enum class inspect_command_line_verdict { run, help, version, usage_error };

struct parsed_inspect_command_line {
    inspect_command_line_verdict verdict = inspect_command_line_verdict::run;
    inspect_options options;
    std::string error;  // what is wrong, for usage_error
};

// Options may come before or after the image; "--" ends them, so that an
// image whose name begins with "-" can be named. Every option is given at
// most once, each value is the next argument and must not be empty.
// --all goes with --preview only.
parsed_inspect_command_line parse_inspect_command_line(int argc, const char* const* argv);

extern const char* const inspect_usage_text;

}  // namespace reelinspect
