#include "cli/parse_command_line.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "console/messages.h"

namespace reelpack {

namespace {

struct input_type {
    const char* word;
    input_kind input;
    frame_sizing size;
};

constexpr input_type input_types[] = {
    {"-r", input_kind::raw_frames, frame_sizing::own},      {"-p", input_kind::still_images, frame_sizing::own},
    {"-sp", input_kind::still_images, frame_sizing::screen}, {"-lp", input_kind::still_images, frame_sizing::strip},
    {"-g", input_kind::gif, frame_sizing::own},             {"-sg", input_kind::gif, frame_sizing::screen},
    {"-lg", input_kind::gif, frame_sizing::strip},
};

// The flag words and what each one sets. The scan goes in order, so of
// -fit and -crop the last one counts. A flag that only shapes the resize
// acts only with an input type that resizes. This is the one list of them:
// parsing and the suggestions for mistyped flags read it.
struct flag_word {
    const char* word;
    void (*set)(run_settings&);
    bool resize_only = false;
};

constexpr flag_word flag_words[] = {
    {"-noloop", [](run_settings& s) { s.loop = 0; }},
    {"-nocompress", [](run_settings& s) { s.compress = 0; }},
    {"-nopreload", [](run_settings& s) { s.nopreload = 1; }},
    {"-slowmode", [](run_settings& s) { s.slowmode = 1; }},
    {"-parallel", [](run_settings& s) { s.parallel = 1; }},
    {"-fit", [](run_settings& s) { s.fit = fitting::fit; }, true},
    {"-crop", [](run_settings& s) { s.fit = fitting::crop; }, true},
    {"-pixelart", [](run_settings& s) { s.pixelart = 1; }, true},
};

bool same_word(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

const flag_word* find_flag(const char* word) {
    for (const flag_word& f : flag_words)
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
    // Past the first difference: the rest matches after one byte of b is
    // skipped (insertion), or after one of each (replacement).
    std::string_view rest_a = a.substr(head + (a.size() == b.size() ? 1 : 0));
    return rest_a == b.substr(head + 1);
}

}  // namespace

std::string flag_one_edit_away(const std::string& word) {
    const char* found = nullptr;
    for (const flag_word& f : flag_words) {
        if (!one_edit_apart(word, f.word)) continue;
        if (found) return "";  // two flags are as near: naming one would mislead
        found = f.word;
    }
    return found ? found : "";
}

parsed_command_line parse_command_line(int argc, const char* const* argv) {
    parsed_command_line result;
    run_settings& s = result.settings;
    if (argc == 2 && same_word(argv[1], "--help")) {
        result.verdict = command_line_verdict::help;
        return result;
    }
    if (argc == 2 && same_word(argv[1], "--version")) {
        result.verdict = command_line_verdict::version;
        return result;
    }
    if (argc <= 2) {
        result.verdict = command_line_verdict::first_usage;
        result.reason = "an input type and a source are needed";
        return result;
    }
    const input_type* type = nullptr;
    for (const input_type& t : input_types)
        if (same_word(argv[1], t.word)) type = &t;
    s.pattern = argv[2];
    const bool resizes = type && type->size != frame_sizing::own;
    for (int i = 3; i < argc; ++i) {
        const flag_word* f = find_flag(argv[i]);
        if (!f) {
            const std::string word = argv[i];
            bool listed = std::any_of(result.unknown_words.begin(), result.unknown_words.end(),
                                      [&](const ignored_word& w) { return w.word == word; });
            if (!listed) result.unknown_words.push_back({word, flag_one_edit_away(word)});
        } else if (f->resize_only && !resizes) {
            bool named = false;
            for (const std::string& w : result.ignored) named = named || w == f->word;
            if (!named) result.ignored.push_back(f->word);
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
    return result;
}

}  // namespace reelpack
