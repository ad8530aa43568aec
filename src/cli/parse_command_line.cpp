#include "cli/parse_command_line.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/flag_values.h"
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
    {"-lg", input_kind::gif, frame_sizing::strip},           {"-v", input_kind::video, frame_sizing::own},
    {"-sv", input_kind::video, frame_sizing::screen},        {"-lv", input_kind::video, frame_sizing::strip},
};

// Which input types a flag acts on.
enum class flag_scope {
    every,     // all of them
    resizing,  // those that resize: "-sp", "-lp", "-sg", "-lg", "-sv", "-lv"
    timed,     // a GIF or a video, whose frames have times
    video,     // a video
};

bool in_scope(flag_scope scope, const input_type& type) {
    switch (scope) {
        case flag_scope::every:
            return true;
        case flag_scope::resizing:
            return type.size != frame_sizing::own;
        case flag_scope::timed:
            return type.input == input_kind::gif || type.input == input_kind::video;
        case flag_scope::video:
            return type.input == input_kind::video;
    }
    return false;
}

// The flag words and what each one sets. The scan goes in order, so of
// -fit and -crop the last one counts. A flag that only shapes the resize
// acts only with an input type that resizes. This is the one list of them:
// parsing and the suggestions for mistyped flags read it.
struct flag_word {
    const char* word;
    void (*set)(run_settings&);
    flag_scope scope = flag_scope::every;
};

constexpr flag_word flag_words[] = {
    {"-noloop", [](run_settings& s) { s.loop = 0; }},
    {"-nocompress", [](run_settings& s) { s.compress = 0; }},
    {"-nopreload", [](run_settings& s) { s.nopreload = 1; }},
    {"-slowmode", [](run_settings& s) { s.slowmode = 1; }},
    {"-parallel", [](run_settings& s) { s.parallel = 1; }},
    {"-fit", [](run_settings& s) { s.fit = fitting::fit; }, flag_scope::resizing},
    {"-crop", [](run_settings& s) { s.fit = fitting::crop; }, flag_scope::resizing},
    {"-pixelart", [](run_settings& s) { s.pixelart = 1; }, flag_scope::resizing},
};

// The flags that take a value, written as one word: NAME=VALUE. set reads
// the value into the settings and says whether it is acceptable; reason
// says what is acceptable, for the usage error of a value that is not.
struct value_flag {
    const char* name;
    bool (*set)(run_settings&, const std::string& value);
    flag_scope scope;
    const char* reason;
};

constexpr value_flag value_flags[] = {
    {"-fps",
     [](run_settings& s, const std::string& value) {
         auto rate = parse_frame_rate(value);
         if (rate) s.fps = *rate;
         return rate.has_value();
     },
     flag_scope::timed, "the rate must be a whole number from 1 to 60"},
    {"-start",
     [](run_settings& s, const std::string& value) {
         auto seconds = parse_clip_time(value);
         if (seconds) s.start = value, s.start_seconds = *seconds;
         return seconds.has_value();
     },
     flag_scope::video, "the time must be seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as 1:02.5)"},
    {"-duration",
     [](run_settings& s, const std::string& value) {
         auto seconds = parse_clip_time(value);
         bool acceptable = seconds && *seconds > 0;
         if (acceptable) s.duration = value, s.duration_seconds = *seconds;
         return acceptable;
     },
     flag_scope::video,
     "the length must be more than 0, in seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as 1:02.5)"},
};

// The value flag that word is written as: its name alone, or its name
// and '='.
const value_flag* find_value_flag(const std::string& word) {
    for (const value_flag& f : value_flags) {
        std::size_t n = std::strlen(f.name);
        if (word.compare(0, n, f.name) == 0 && (word.size() == n || word[n] == '=')) return &f;
    }
    return nullptr;
}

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
        for (const value_flag& f : value_flags)
            if (one_edit_apart(word.substr(0, equals), f.name)) consider(f.name + word.substr(equals));
    } else {
        for (const flag_word& f : flag_words)
            if (one_edit_apart(word, f.word)) consider(f.word);
        for (const value_flag& f : value_flags)
            if (one_edit_apart(word, f.name)) consider(std::string(f.name) + (f.scope == flag_scope::timed ? "=N" : "=T"));
    }
    return ambiguous ? "" : found;
}

std::string ignored_flag_scope(const std::string& flag) {
    auto scope = flag_scope::resizing;
    for (const value_flag& f : value_flags)
        if (find_value_flag(flag) == &f) scope = f.scope;
    switch (scope) {
        case flag_scope::timed:
            return "it acts only on a GIF (-g, -sg, -lg) or a video (-v, -sv, -lv)";
        case flag_scope::video:
            return "it acts only on a video (-v, -sv, -lv)";
        default:
            return "it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the frames";
    }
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
    // A flag given again is ignored once: the first one is named.
    auto note_ignored = [&](const char* name, const std::string& word) {
        for (const std::string& w : result.ignored)
            if (w.compare(0, std::strlen(name), name) == 0 &&
                (w.size() == std::strlen(name) || w[std::strlen(name)] == '='))
                return;
        result.ignored.push_back(word);
    };
    // Without an input type, only the flags that act on every one count.
    auto acts = [&](flag_scope scope) { return type ? in_scope(scope, *type) : scope == flag_scope::every; };
    std::string malformed;  // the reason of the first malformed value
    for (int i = 3; i < argc; ++i) {
        const flag_word* f = find_flag(argv[i]);
        const value_flag* valued = f ? nullptr : find_value_flag(argv[i]);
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
                                                 : std::string(", written as one word: ") + valued->name +
                                                       (valued->scope == flag_scope::timed ? "=N" : "=T"));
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
    if (!malformed.empty()) {
        result.verdict = command_line_verdict::malformed_value;
        result.reason = malformed;
        result.ignored.clear();
        result.unknown_words.clear();
    }
    return result;
}

}  // namespace reelpack
