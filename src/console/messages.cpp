/*
 * Builds the tool's console lines and hands them to write_text. Prefixed lines go through
 * write_error_line, which flushes standard output first so that both streams keep their order on a
 * shared terminal or log. Warnings about the result wait in held_warnings until
 * report_held_warnings writes and clears them.
 */
#include "console/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/live_line.h"
#include "console/quoted_text.h"
#include "console/terminal.h"

namespace reelpack {

namespace {

const char* name_of_program = "reelpack";
std::vector<std::string> held_warnings;

void write_error_line(const std::string& kind, const std::string& text) {
    end_live_line();
    std::fflush(stdout);
    // Only text is escaped: a line break inside a file name becomes \x0a, so the message stays one
    // line.
    std::string line = std::string(name_of_program) + ": " + kind + printable(text) + "\n";
    write_text(stderr, line.data(), line.size());
    std::fflush(stderr);
}

}  // namespace

// Keeps the pointer, not a copy, so name must outlive every later message.
void set_program_name(const char* name) { name_of_program = name; }

const char* program_name() { return name_of_program; }

void print_line(const std::string& text) {
    end_live_line();
    std::string line = text + "\n";
    write_text(stdout, line.data(), line.size());
}

void print_text(const char* text) { write_text(stdout, text, std::strlen(text)); }

void pass_on_error_text(const std::string& text) {
    if (text.empty()) return;
    end_live_line();
    std::fflush(stdout);
    write_text(stderr, text.data(), text.size());
    std::fflush(stderr);
}

void flush_output() {
    // The flag also reveals an earlier failed write, which a flush with nothing left to write
    // would not report. Clearing it lets a later call judge only newer output.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::clearerr(stdout);
        throw run_failure("cannot write to standard output");
    }
}

void report_error(const std::string& text) { write_error_line("", text); }

void report_warning(const std::string& text) { write_error_line("warning: ", text); }

void hold_warning(const std::string& text) {
    // A repeated text keeps its first place: holding A, B, A reports A, B.
    if (std::find(held_warnings.begin(), held_warnings.end(), text) == held_warnings.end()) held_warnings.push_back(text);
}

void report_held_warnings() {
    for (const std::string& text : held_warnings) report_warning(text);
    held_warnings.clear();
}

void report_on_terminal(const std::string& text) {
    if (is_terminal(stderr)) write_error_line("", text);
}

void report_hint(const std::string& text) { write_error_line("hint: ", text); }

void report_failure(const run_failure& failure) {
    report_error(failure.what());
    if (!failure.hint.empty()) report_hint(failure.hint);
}

void report_usage_error(const std::string& text, const char* usage) {
    write_error_line("", text);
    write_text(stderr, usage, std::strlen(usage));
    std::fflush(stderr);
}

}  // namespace reelpack
