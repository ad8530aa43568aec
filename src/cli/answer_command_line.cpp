#include "cli/answer_command_line.h"

#include <cstdio>
#include <string>

#include "cli/usage_texts.h"
#include "console/exit_status.h"
#include "console/messages.h"
#include "console/quoted_text.h"
#include "version.h"

namespace reelpack {

namespace {

// Prints the help or the version.
int answer_help_or_version(const parsed_command_line& parsed) {
    if (parsed.verdict == command_line_verdict::help) {
        print_text(first_usage_text);
        print_text(more_words_text);
    } else
        print_line("reelpack " REELPACK_VERSION);
    try {
        flush_output();
    } catch (const run_failure& failure) {
        report_failure(failure);
        return exit_failure;
    }
    return exit_answered;
}

// Says why the command line is refused, and how it is used.
int refuse_command_line(const parsed_command_line& parsed) {
    report_error(parsed.reason);
    print_text(parsed.verdict == command_line_verdict::second_usage ? second_usage_text : first_usage_text);
    std::fflush(stdout);
    return exit_usage;
}

// A flag that shapes the resize does nothing with an input type that keeps
// the source's size or packs raw frames: one warning for each such flag.
void warn_about_ignored_flags(const parsed_command_line& parsed, const char* input_type) {
    for (const std::string& flag : parsed.ignored)
        report_warning(flag + " is ignored with " + input_type + ": " + ignored_flag_scope(flag));
}

// Words that change nothing are named, so that a mistyped flag, or a
// series that the shell expanded into many names, is seen. The first word
// that is no flag at all says why it is passed over.
void warn_about_unknown_words(const parsed_command_line& parsed) {
    bool told_one_source = false;
    for (const ignored_word& ignored : parsed.unknown_words) {
        std::string text = "ignoring " + quoted(ignored.word);
        if (!ignored.suggestion.empty()) {
            text += " (did you mean " + ignored.suggestion + "?)";
        } else if (!told_one_source && (ignored.word.empty() || ignored.word[0] != '-')) {
            text += " (the source is the one word after the input type, such as frame_%d.png; flags follow it)";
            told_one_source = true;
        }
        report_warning(text);
    }
}

}  // namespace

std::optional<int> answer_command_line(const parsed_command_line& parsed, const char* input_type) {
    if (parsed.verdict == command_line_verdict::help || parsed.verdict == command_line_verdict::version)
        return answer_help_or_version(parsed);
    if (parsed.verdict != command_line_verdict::accepted) return refuse_command_line(parsed);
    warn_about_ignored_flags(parsed, input_type);
    warn_about_unknown_words(parsed);
    return std::nullopt;
}

}  // namespace reelpack
