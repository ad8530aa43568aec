#include "cli/parse_command_line.h"

#include <cstring>
#include <string>

namespace reelpack {

namespace {

struct input_type {
    const char* word;
    input_kind input;
    frame_size size;
};

constexpr input_type input_types[] = {
    {"-r", input_kind::raw_frames, frame_size::own},      {"-p", input_kind::still_images, frame_size::own},
    {"-sp", input_kind::still_images, frame_size::screen}, {"-lp", input_kind::still_images, frame_size::strip},
    {"-g", input_kind::gif, frame_size::own},             {"-sg", input_kind::gif, frame_size::screen},
    {"-lg", input_kind::gif, frame_size::strip},
};

// The flag words and what each one sets. The scan goes in order, so of
// -fit and -crop the last one counts. A flag that only shapes the resize
// acts only with an input type that resizes.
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

}  // namespace

parsed_command_line parse_command_line(int argc, const char* const* argv) {
    parsed_command_line result;
    run_settings& s = result.settings;
    if (argc <= 2) {
        result.verdict = command_line_verdict::first_usage;
        return result;
    }
    const input_type* type = nullptr;
    for (const input_type& t : input_types)
        if (same_word(argv[1], t.word)) type = &t;
    s.pattern = argv[2];
    const bool resizes = type && type->size != frame_size::own;
    for (int i = 3; i < argc; ++i)
        for (const flag_word& f : flag_words) {
            if (!same_word(argv[i], f.word)) continue;
            if (f.resize_only && !resizes) {
                bool named = false;
                for (const std::string& w : result.ignored) named = named || w == f.word;
                if (!named) result.ignored.push_back(f.word);
            } else {
                f.set(s);
            }
        }
    if (!type) {
        result.verdict = command_line_verdict::second_usage;
        result.ignored.clear();
        return result;
    }
    s.input = type->input;
    s.size = type->size;
    return result;
}

}  // namespace reelpack
