/*
 * Checks the page's words against the command line's own flag tables, and writes words for a
 * command line. refuse_words stops at the first word it can't accept and returns the reason as
 * text; an empty list passes.
 */
#include "studio/studio_words.h"

#include <cctype>
#include <cstring>

#include "cli/command_line_words.h"
#include "run/run_settings.h"

namespace reelpack {

std::optional<std::string> refuse_words(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        bool known = false;
        for (const flag_word& flag : flag_words())
            if (word == flag.word) known = true;
        for (const value_flag_word& flag : value_flag_words()) {
            const std::string prefix = std::string(flag.name) + "=";
            if (word.rfind(prefix, 0) != 0) continue;
            // This comes before set is called, so no value of -then gets as far as being tried.
            if (std::strcmp(flag.name, "-then") == 0) return "-then is given by the sources chosen, not as a word";
            // Each value is tried on settings that are thrown away, so the flag's own parser
            // judges it and nothing else changes.
            run_settings scratch;
            if (!flag.set(scratch, word.substr(prefix.size()))) return word + ": " + flag.reason;
            known = true;
        }
        if (!known) return word + " is no flag of reelpack's command line";
    }
    return std::nullopt;
}

std::string input_type_word_for(const std::string& kind, bool strip) {
    // Any kind other than "gif" and "clip" counts as a still.
    const char* letter = kind == "gif" ? "g" : kind == "clip" ? "v" : "p";
    return std::string(strip ? "-l" : "-s") + letter;
}

std::string shell_word(const std::string& word) {
    // An empty word must be quoted as '' or the shell would drop it.
    bool plain = !word.empty();
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_=./:,#%+@", c))) plain = false;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace reelpack
