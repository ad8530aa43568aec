// The live line on the terminal: one line, rewritten in place while a step
// runs ("frame 12 of 40"), shown only while its stream is a terminal, and
// erased before any other line. It is no part of the transcript that
// messages.h prints, and a stream that is no terminal never sees it.
#pragma once

#include <string>

namespace reelpack {

enum class live_line_stream { standard_output, standard_error };

// Chooses the stream of the live line (each tool has its own). Until it is
// called, no live line is shown.
void set_live_line_stream(live_line_stream stream);

// True when the chosen stream is a terminal, the only case in which the
// live line is shown.
bool live_line_shown();

// Replaces the live line with text; does nothing when it is not shown.
void show_live_line(const std::string& text);

// Erases the live line, if one stands.
void end_live_line();

}  // namespace reelpack
