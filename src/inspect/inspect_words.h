// The words of reelinspect's command line, written once: its options, what
// each one takes, and "--", which ends them. The parser reads these rows,
// and the packaging tests hold the usage text, the man page and the bash
// completion to them.
#pragma once

#include <string_view>

namespace reelinspect {

enum class inspect_option { extract, preview, player, size, all, help, version, end_of_options };

// What the next argument of an option is (the completion offers it).
enum class option_value {
    none,        // the option takes no value
    directory,   // a directory's name
    file,        // a file's name
    frame_size,  // WIDTHxHEIGHT
};

struct inspect_option_word {
    const char* word;
    inspect_option option;
    option_value value;
};

inline constexpr inspect_option_word inspect_option_words[] = {
    {"--extract", inspect_option::extract, option_value::directory},
    {"--preview", inspect_option::preview, option_value::file},
    {"--player", inspect_option::player, option_value::file},
    {"--size", inspect_option::size, option_value::frame_size},
    {"--all", inspect_option::all, option_value::none},
    {"--help", inspect_option::help, option_value::none},
    {"-h", inspect_option::help, option_value::none},
    {"--version", inspect_option::version, option_value::none},
    {"--", inspect_option::end_of_options, option_value::none},
};

// The row of word, or null when it is no option.
constexpr const inspect_option_word* find_inspect_option(std::string_view word) {
    for (const inspect_option_word& w : inspect_option_words)
        if (word == w.word) return &w;
    return nullptr;
}

}  // namespace reelinspect
