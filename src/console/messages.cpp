#include "console/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/live_line.h"
#include "console/terminal.h"

namespace reelpack {

namespace {

const char* name_of_program = "reelpack";
std::vector<std::string> held_warnings;

void write_error_line(const std::string& kind, const std::string& text) {
    end_progress();
    std::fflush(stdout);
    std::string line = std::string(name_of_program) + ": " + kind + printable(text) + "\n";
    write_text(stderr, line.data(), line.size());
    std::fflush(stderr);
}

}  // namespace

void set_program_name(const char* name) { name_of_program = name; }

const char* program_name() { return name_of_program; }

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void print_line(const std::string& text) {
    end_progress();
    std::string line = text + "\n";
    write_text(stdout, line.data(), line.size());
}

void print_text(const char* text) { write_text(stdout, text, std::strlen(text)); }

void flush_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::clearerr(stdout);
        throw run_failure("cannot write to standard output");
    }
}

void report_error(const std::string& text) { write_error_line("", text); }

void report_warning(const std::string& text) { write_error_line("warning: ", text); }

void hold_warning(const std::string& text) {
    if (std::find(held_warnings.begin(), held_warnings.end(), text) == held_warnings.end()) held_warnings.push_back(text);
}

void report_held_warnings() {
    for (const std::string& text : held_warnings) report_warning(text);
    held_warnings.clear();
}

void report_hint(const std::string& text) { write_error_line("hint: ", text); }

void report_failure(const run_failure& failure) {
    report_error(failure.what());
    if (!failure.hint.empty()) report_hint(failure.hint);
}

std::string quoted(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text.push_back('"');
    text.append(name);
    text.push_back('"');
    return text;
}

void report_usage_error(const std::string& text, const char* usage) {
    write_error_line("", text);
    write_text(stderr, usage, std::strlen(usage));
    std::fflush(stderr);
}

}  // namespace reelpack
