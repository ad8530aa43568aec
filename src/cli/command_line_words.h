// The words of reelpack's command line, written once: the input types, the
// flags, the flags that take a value and the words that stand alone. The
// parser, the "--help" additions, the fuzz target and the packaging tests
// (which hold the man page and the bash completion to them) read these rows.
#pragma once

#include <span>
#include <string>

#include "run/run_settings.h"

namespace reelpack {

// An input type: the word at position 1.
struct input_type_word {
    const char* word;
    input_kind input;
    frame_sizing size;
    // Its line in the additions that "--help" prints after the first usage
    // text; null when it has none (the usage texts name it, or another
    // type's line does).
    const char* help;
};

// Which input types a flag acts on.
enum class flag_scope {
    every,     // all of them
    resizing,  // those that resize: "-sp", "-lp", "-sg", "-lg", "-sv", "-lv"
    timed,     // a GIF or a video, whose frames have times
    video,     // a video
    converted, // all but "-r": sources whose frames are converted
};

bool in_scope(flag_scope scope, const input_type_word& type);

// A flag word and what it sets. A flag that only shapes the resize acts
// only with an input type that resizes.
struct flag_word {
    const char* word;
    void (*set)(run_settings&);
    flag_scope scope;
    const char* help;  // as for input_type_word
};

// A flag that takes a value, written as one word: NAME=VALUE. set reads the
// value into the settings and says whether it is acceptable; reason says
// what is acceptable, for the usage error of a value that is not.
struct value_flag_word {
    const char* name;
    const char* placeholder;  // how the usage texts write the value: "N" or "T"
    bool (*set)(run_settings&, const std::string& value);
    flag_scope scope;
    const char* reason;
    const char* help;  // as for input_type_word, after "NAME=PLACEHOLDER: "
};

// The words that stand alone after the program's name: reelpack answers
// them instead of packing.
inline constexpr const char* help_word = "--help";
inline constexpr const char* version_word = "--version";
// The studio: a page in the browser instead of a run. Only as the first
// word; the studio's own words (below) and a source's name may follow it.
inline constexpr const char* studio_word = "--studio";

// The rows, in the order that the parser scans them and "--help" lists them.
std::span<const input_type_word> input_type_words();
std::span<const flag_word> flag_words();
std::span<const value_flag_word> value_flag_words();
std::span<const char* const> answer_words();

// The words that may follow studio_word, besides one source's name: the
// page is not opened in the browser; the port to serve on (NAME=N, 1 to
// 65535).
inline constexpr const char* no_browser_word = "--no-browser";
inline constexpr const char* port_word = "--port";
std::span<const char* const> studio_option_words();  // "--no-browser", "--port="

}  // namespace reelpack
