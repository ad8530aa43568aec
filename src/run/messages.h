// The one place that writes to the console: progress lines on standard
// output, error lines ("reelpack: ...") on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace reelpack {

// A failure that ends the run with exit status 1. The text says what went
// wrong and where; the "reelpack: " prefix is added when it is reported.
struct run_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes text and a line end to standard output.
void print_line(const std::string& text);

// Writes text to standard output as it stands (the usage texts).
void print_text(const char* text);

// Flushes standard output, so that lines printed so far come before what a
// child program prints. Throws run_failure when standard output fails.
void flush_output();

// Writes "reelpack: <text>" and a line end to standard error.
void report_error(const std::string& text);

}  // namespace reelpack
