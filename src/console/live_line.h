// A progress line on the terminal: one line, rewritten in place, shown only
// while its stream is a terminal, and erased before any other line.
#pragma once

#include <string>

namespace reelpack {

enum class progress_stream { standard_output, standard_error };

// Chooses the stream of the progress line (each tool has its own). Until it
// is called, no progress is shown.
void set_progress_stream(progress_stream stream);

// True when the chosen stream is a terminal, the only case in which
// progress is shown.
bool progress_shown();

// Replaces the progress line with text; does nothing when it is not shown.
void show_progress(const std::string& text);

// Erases the progress line, if one stands.
void end_progress();

}  // namespace reelpack
