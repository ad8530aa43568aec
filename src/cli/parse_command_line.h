// Reading the command line into run_settings.
#pragma once

#include <string>
#include <vector>

#include "run/run_settings.h"

namespace reelpack {

enum class command_line_verdict {
    accepted,
    first_usage,   // fewer than two arguments follow the program name
    second_usage,  // position 1 holds no input type
    malformed_value,  // a value flag's value is not acceptable (the first usage text follows)
    help,          // "--help" is the only word
    version,       // "--version" is the only word
    studio,        // "--studio" is the first word: the studio's own words follow
};

// A word after the source that is no flag, and the flag one edit away from
// it, when there is exactly one such flag.
struct ignored_word {
    std::string word;
    std::string suggestion;  // empty when there is none
};

struct parsed_command_line {
    command_line_verdict verdict = command_line_verdict::accepted;
    run_settings settings;
    // For a usage verdict: why the command line is wrong, without the
    // program's name.
    std::string reason;
    // Flags given that the input type does not use (the resize flags with
    // "-p", "-r", "-g" or "-v", "-fps=N" with "-p" or "-r", "-start=T" and
    // "-duration=T" with all but a video), each once as first typed, in the
    // order given; the settings keep their defaults for them.
    std::vector<std::string> ignored;
    // The words after the source that are no flag, each once, in the order
    // of their first appearance.
    std::vector<ignored_word> unknown_words;
};

// Fills run_settings from argv (position 0 included), or names the usage
// text to print and the reason. Prints nothing, starts nothing, touches no
// file. Words are matched whole and case-sensitively; unknown flags are
// passed over and listed in unknown_words.
parsed_command_line parse_command_line(int argc, const char* const* argv);

// The flag word that is one edit (one byte inserted, removed or replaced,
// or two neighbouring bytes swapped) away from word, when exactly one is;
// otherwise empty. For a word with '=', the value flag whose name is one
// edit away from what precedes it, with the word's value ("-fsp=12" gives
// "-fps=12").
std::string flag_one_edit_away(const std::string& word);

// Why an ignored flag (as parse_command_line lists it) does nothing, for
// the end of the warning: "it acts only ...".
std::string ignored_flag_scope(const std::string& flag);

}  // namespace reelpack
