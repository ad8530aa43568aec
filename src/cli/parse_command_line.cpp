#include "cli/parse_command_line.h"

#include <cstring>

namespace reelpack {

namespace {

struct input_type {
    const char* word;
    std::int32_t mode;
    std::int32_t gif;
};

constexpr input_type input_types[] = {
    {"-r", 0, -1}, {"-p", 1, -1}, {"-sp", 2, -1}, {"-lp", 3, -1},
    {"-g", 1, 1},  {"-sg", 2, 2}, {"-lg", 3, 3},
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
    for (const input_type& t : input_types) {
        if (same_word(argv[1], t.word)) {
            s.mode = t.mode;
            s.gif = t.gif;
            break;
        }
    }
    s.pattern = argv[2];
    // Flags are scanned from the last one back to position 3. Each sets a
    // fixed value, so order and repetition do not matter.
    for (int i = argc - 1; i >= 3; --i) {
        const char* word = argv[i];
        if (same_word(word, "-noloop")) s.loop = 0;
        else if (same_word(word, "-nocompress")) s.compress = 0;
        else if (same_word(word, "-nopreload")) s.nopreload = 1;
        else if (same_word(word, "-slowmode")) s.slowmode = 1;
        else if (same_word(word, "-parallel")) s.parallel = 1;
    }
    if (s.mode == -1) result.verdict = command_line_verdict::second_usage;
    return result;
}

}  // namespace reelpack
