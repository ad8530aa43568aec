#include "cli/parse_command_line.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/command_line_words.h"
#include "console/quoted_text.h"

namespace reelpack {

namespace {

// The value flag that word is written as: its name alone, or its name
// and '='.
const value_flag_word* find_value_flag(const std::string& word) {
    for (const value_flag_word& f : value_flag_words()) {
        std::size_t n = std::strlen(f.name);
        if (word.compare(0, n, f.name) == 0 && (word.size() == n || word[n] == '=')) return &f;
    }
    return nullptr;
}

bool same_word(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

const flag_word* find_flag(const char* word) {
    for (const flag_word& f : flag_words())
        if (same_word(word, f.word)) return &f;
    return nullptr;
}

// True when a becomes b by inserting, removing or replacing one byte.
bool one_edit_apart(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    std::size_t head = 0;
    while (head < a.size() && a[head] == b[head]) ++head;
    if (head == a.size()) return a.size() != b.size();  // b has one more byte at its end
    // Two neighbouring bytes swapped ("-fsp" for "-fps") count as one edit.
    if (a.size() == b.size() && head + 1 < a.size() && a[head] == b[head + 1] && a[head + 1] == b[head] &&
        a.substr(head + 2) == b.substr(head + 2))
        return true;
    // Past the first difference: the rest matches after one byte of b is
    // skipped (insertion), or after one of each (replacement).
    std::string_view rest_a = a.substr(head + (a.size() == b.size() ? 1 : 0));
    return rest_a == b.substr(head + 1);
}

}  // namespace

std::string flag_one_edit_away(const std::string& word) {
    std::string found;
    bool ambiguous = false;
    auto consider = [&](const std::string& candidate) {
        if (!found.empty()) ambiguous = true;  // two flags are as near: naming one would mislead
        found = candidate;
    };
    // A word with '=' is a value flag whose name is mistyped: the
    // suggestion keeps the value ("-fsp=12" gives "-fps=12").
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
        for (const value_flag_word& f : value_flag_words())
            if (one_edit_apart(word.substr(0, equals), f.name)) consider(f.name + word.substr(equals));
    } else {
        for (const flag_word& f : flag_words())
            if (one_edit_apart(word, f.word)) consider(f.word);
        for (const value_flag_word& f : value_flag_words())
            if (one_edit_apart(word, f.name)) consider(std::string(f.name) + "=" + f.placeholder);
    }
    return ambiguous ? "" : found;
}

std::string ignored_flag_scope(const std::string& flag) {
    auto scope = flag_scope::resizing;
    if (const value_flag_word* f = find_value_flag(flag)) scope = f->scope;
    switch (scope) {
        case flag_scope::timed:
            return "it acts only on a GIF (-g, -sg, -lg) or a video (-v, -sv, -lv)";
        case flag_scope::video:
            return "it acts only on a video (-v, -sv, -lv)";
        case flag_scope::converted:
            return "it acts only on sources that are converted (-p, -sp, -lp, -g, -sg, -lg, -v, -sv, -lv)";
        case flag_scope::resizing:
            if (flag.rfind("-background=", 0) == 0)
                return "it acts only with -fit or -crop, where -sp, -lp, -sg, -lg, -sv or -lv resize the frames";
            return "it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the frames";
        default:
            return "it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the frames";
    }
}

parsed_command_line parse_command_line(int argc, const char* const* argv) {
    parsed_command_line result;
    run_settings& s = result.settings;
    if (argc == 2 && same_word(argv[1], help_word)) {
        result.verdict = command_line_verdict::help;
        return result;
    }
    if (argc == 2 && same_word(argv[1], version_word)) {
        result.verdict = command_line_verdict::version;
        return result;
    }
    if (argc >= 2 && same_word(argv[1], studio_word)) {
        result.verdict = command_line_verdict::studio;
        return result;
    }
    if (argc <= 2) {
        result.verdict = command_line_verdict::first_usage;
        result.reason = "an input type and a source are needed";
        return result;
    }
    const input_type_word* type = nullptr;
    for (const input_type_word& t : input_type_words())
        if (same_word(argv[1], t.word)) type = &t;
    s.pattern = argv[2];
    // A flag given again is ignored once: the first one is named.
    auto note_ignored = [&](const char* name, const std::string& word) {
        for (const std::string& w : result.ignored)
            if (w.compare(0, std::strlen(name), name) == 0 &&
                (w.size() == std::strlen(name) || w[std::strlen(name)] == '='))
                return;
        result.ignored.push_back(word);
    };
    // With -then, -fps paces every GIF and clip part, whatever the first
    // source's type.
    bool joined = false;
    for (int i = 3; i < argc; ++i)
        if (std::strncmp(argv[i], "-then=", 6) == 0 && argv[i][6] != '\0') joined = true;
    // Without an input type, only the flags that act on every one count.
    auto acts = [&](flag_scope scope) {
        if (!type) return scope == flag_scope::every;
        return in_scope(scope, *type) || (joined && scope == flag_scope::timed);
    };
    std::string malformed;  // the reason of the first malformed value
    for (int i = 3; i < argc; ++i) {
        const flag_word* f = find_flag(argv[i]);
        const value_flag_word* valued = f ? nullptr : find_value_flag(argv[i]);
        if (valued) {
            const std::string word = argv[i];
            const std::size_t n = std::strlen(valued->name);
            run_settings parsed_value = s;
            bool acceptable = word.size() > n && valued->set(parsed_value, word.substr(n + 1));
            if (!acceptable) {
                // A name without its value gets the form that it takes.
                if (malformed.empty())
                    malformed = word + ": " + valued->reason +
                                (word.size() > n ? std::string()
                                                 : std::string(", written as one word: ") + valued->name + "=" +
                                                       valued->placeholder);
            } else if (type && type->input == input_kind::raw_frames && valued->scope == flag_scope::converted) {
                // Raw frames are packed as they are: no other source joins them.
                if (malformed.empty())
                    malformed = word + ": raw frames are packed as they are, and -r takes no other source after them";
            } else if (!acts(valued->scope)) {
                note_ignored(valued->name, word);
            } else {
                s = parsed_value;
            }
        } else if (!f) {
            const std::string word = argv[i];
            bool listed = std::any_of(result.unknown_words.begin(), result.unknown_words.end(),
                                      [&](const ignored_word& w) { return w.word == word; });
            if (!listed) result.unknown_words.push_back({word, flag_one_edit_away(word)});
        } else if (!acts(f->scope)) {
            note_ignored(f->word, f->word);
        } else {
            f->set(s);
        }
    }
    if (!type) {
        result.verdict = command_line_verdict::second_usage;
        result.reason = "unknown input type " + quoted(argv[1]);
        result.ignored.clear();
        result.unknown_words.clear();
        return result;
    }
    s.input = type->input;
    s.size = type->size;
    // The colour is what -fit and -crop lay the picture over: a stretched
    // picture covers the whole frame and has nothing to lay over it.
    if (!s.background.empty() && s.fit == fitting::stretch) {
        note_ignored("-background", "-background=" + s.background);
        s.background.clear();
    }
    if (!malformed.empty()) {
        result.verdict = command_line_verdict::malformed_value;
        result.reason = malformed;
        result.ignored.clear();
        result.unknown_words.clear();
    }
    return result;
}

}  // namespace reelpack
