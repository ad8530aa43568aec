#include "cli/parse_command_line.h"

#include <cstring>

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

// The flag words and the setting each one sets to a fixed value.
struct flag_word {
    const char* word;
    std::uint8_t run_settings::*field;
    std::uint8_t value;
};

constexpr flag_word flag_words[] = {
    {"-noloop", &run_settings::loop, 0},
    {"-nocompress", &run_settings::compress, 0},
    {"-nopreload", &run_settings::nopreload, 1},
    {"-slowmode", &run_settings::slowmode, 1},
    {"-parallel", &run_settings::parallel, 1},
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
    // Each flag sets a fixed value, so order and repetition do not matter.
    for (int i = 3; i < argc; ++i)
        for (const flag_word& f : flag_words)
            if (same_word(argv[i], f.word)) s.*(f.field) = f.value;
    if (!type) {
        result.verdict = command_line_verdict::second_usage;
        return result;
    }
    s.input = type->input;
    s.size = type->size;
    return result;
}

}  // namespace reelpack
