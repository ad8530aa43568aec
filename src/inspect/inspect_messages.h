// The one place where reelinspect writes to the console: the report and
// result lines on standard output, progress on standard output only when
// it is a terminal, and defects, warnings and errors on standard error,
// each as one line that starts with "reelinspect: ".
#pragma once

#include <string>

namespace reelinspect {

// Writes text and a line end to standard output (ends a progress line first).
void print_line(const std::string& text);

// Writes text to standard output as it stands (the usage text).
void print_text(const char* text);

// Writes the usage text to standard error, after a usage error.
void print_usage_error(const std::string& text, const char* usage);

// Writes "reelinspect: <text>" and a line end to standard error.
void report_error(const std::string& text);

// Writes "reelinspect: warning: <text>" and a line end to standard error.
void report_warning(const std::string& text);

// True when standard output is a terminal, the only case in which progress
// is shown.
bool progress_shown();

// Replaces the progress line on a terminal with text; does nothing when
// standard output is not a terminal.
void show_progress(const std::string& text);

// Clears the progress line, if one is shown.
void end_progress();

// Flushes standard output. Throws reelpack::run_failure when it fails.
void flush_output();

// text with control bytes written as \xNN, so that a name cannot break a
// line or move the cursor.
std::string printable(const std::string& text);

}  // namespace reelinspect
