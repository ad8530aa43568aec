// The one place that writes the tools' own lines to the console: the
// transcript lines on standard output ("converting ...", "...done"), and
// error, warning and hint lines on standard error, each starting with the
// program's name ("reelpack: ..."). The live line that a terminal shows
// while a step runs is live_line.h's; these printers erase it first. The
// failure type is in run_failure.h and quoted/printable in quoted_text.h.
#pragma once

#include <string>

#include "console/run_failure.h"

namespace reelpack {

// Sets the name that starts every line on standard error. Called once, at
// the start of each tool.
void set_program_name(const char* name);
const char* program_name();

// Writes text and a line end to standard output (a transcript line), after
// erasing the live line when one stands on the terminal.
void print_line(const std::string& text);

// Writes text to standard output as it stands (the usage texts).
void print_text(const char* text);

// Writes what a child program has written to a pipe in place of its
// standard error to ours, as it stands, after erasing the live line: what
// the child would have written there itself.
void pass_on_error_text(const std::string& text);

// Flushes standard output, so that lines printed so far come before what a
// child program prints. Throws run_failure when standard output fails.
void flush_output();

// "<program>: <text>" on standard error.
void report_error(const std::string& text);
// "<program>: warning: <text>" on standard error.
void report_warning(const std::string& text);
// Keeps a warning about the run's result until the run has succeeded;
// report_held_warnings then writes each text once, in the order held. A run
// that fails says only what failed.
void hold_warning(const std::string& text);
void report_held_warnings();

// "<program>: <text>" on standard error when standard error is a
// terminal, and nothing otherwise: what a person at the console is told
// that a script or a log has no use for.
void report_on_terminal(const std::string& text);

// "<program>: hint: <text>" on standard error, after the error it explains.
void report_hint(const std::string& text);

// The error line, then usage written to standard error (a tool whose usage
// errors go there).
void report_usage_error(const std::string& text, const char* usage);

// The error line of failure, then its hint line when it has one.
void report_failure(const run_failure& failure);

}  // namespace reelpack
