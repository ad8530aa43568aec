// The one place that writes the tools' own lines to the console: progress
// lines on standard output, and error, warning and hint lines on standard
// error, each starting with the program's name ("reelpack: ...").
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace reelpack {

// A failure that ends the run with the tool's failure status. The text says
// what went wrong and where; the program's name is added when it is reported.
// A failure may carry a hint: what the user may do about it, when the
// failure has a likely cause. It is reported on a line of its own after the
// error line.
struct run_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
    run_failure(const std::string& text, std::string hint_text)
        : std::runtime_error(text), hint(std::move(hint_text)) {}
    std::string hint;  // empty when there is none
};

// Sets the name that starts every line on standard error. Called once, at
// the start of each tool.
void set_program_name(const char* name);
const char* program_name();

// Writes text and a line end to standard output, after erasing a progress
// line that stands on the terminal.
void print_line(const std::string& text);

// Writes text to standard output as it stands (the usage texts).
void print_text(const char* text);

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

// "<program>: hint: <text>" on standard error, after the error it explains.
void report_hint(const std::string& text);

// The error line, then usage written to standard error (a tool whose usage
// errors go there).
void report_usage_error(const std::string& text, const char* usage);

// The error line of failure, then its hint line when it has one.
void report_failure(const run_failure& failure);

// name in double quotes, for a file name or a command-line word in a
// message, so that an empty name, or one with blanks, is seen as it is.
std::string quoted(std::string_view name);

// text with control bytes written as \xNN, so that a name cannot break a
// line or move the cursor.
std::string printable(const std::string& text);

}  // namespace reelpack
