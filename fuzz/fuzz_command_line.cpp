// Fuzzes parse_command_line over argument vectors made from the input.
//
// The input is cut at its NUL bytes into arguments, argv[0] included; an
// empty input is an empty argument vector. Each argument lives in a heap
// block of exactly its size, and the vector ends with a null pointer as the
// one a program gets, so that a read past any of them is caught.
//
// Holds, for every input: the verdict is first_usage when fewer than two
// arguments follow the program name, second_usage when position 1 holds no
// input type, and accepted otherwise; an accepted command line gives the input
// kind and size of its input type, position 2 as the pattern, and flag bytes set by
// exactly the flag words whole at positions 3 and on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/parse_command_line.h"

namespace {

[[noreturn]] void fail(const char* what, std::size_t argc) {
    std::fprintf(stderr, "fuzz_command_line: %s; %zu arguments\n", what, argc);
    std::abort();
}

using reelpack::frame_size;
using reelpack::input_kind;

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

// Arguments cut from the input; more than this many are not needed to reach
// every path and only slow the search down.
constexpr std::size_t max_arguments = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    if (size > 0) {
        std::string text(reinterpret_cast<const char*>(data), size);
        std::size_t start = 0;
        while (words.size() < max_arguments) {
            std::size_t end = text.find('\0', start);
            words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    std::size_t argc = words.size();
    std::vector<std::unique_ptr<char[]>> blocks;
    std::unique_ptr<const char*[]> argv(new const char*[argc + 1]);
    for (std::size_t i = 0; i < argc; ++i) {
        blocks.emplace_back(new char[words[i].size() + 1]);
        std::memcpy(blocks.back().get(), words[i].c_str(), words[i].size() + 1);
        argv[i] = blocks.back().get();
    }
    argv[argc] = nullptr;

    reelpack::parsed_command_line parsed = reelpack::parse_command_line(static_cast<int>(argc), argv.get());

    using verdict = reelpack::command_line_verdict;
    if (argc <= 2) {
        if (parsed.verdict != verdict::first_usage) fail("too few arguments, yet no first usage text", argc);
        return 0;
    }
    const input_type* type = nullptr;
    for (const input_type& t : input_types)
        if (words[1] == t.word) type = &t;
    if (!type) {
        if (parsed.verdict != verdict::second_usage) fail("no input type, yet no second usage text", argc);
        return 0;
    }
    const reelpack::run_settings& s = parsed.settings;
    if (parsed.verdict != verdict::accepted) fail("a good command line was refused", argc);
    if (s.input != type->input || s.size != type->size) fail("wrong input kind or size for the input type", argc);
    if (s.pattern != words[2]) fail("the pattern is not position 2 as given", argc);
    auto given = [&](const char* flag) {
        for (std::size_t i = 3; i < argc; ++i)
            if (words[i] == flag) return true;
        return false;
    };
    if (s.loop != (given("-noloop") ? 0 : 1)) fail("wrong loop byte", argc);
    if (s.compress != (given("-nocompress") ? 0 : 1)) fail("wrong compress byte", argc);
    if (s.nopreload != (given("-nopreload") ? 1 : 0)) fail("wrong nopreload byte", argc);
    if (s.slowmode != (given("-slowmode") ? 1 : 0)) fail("wrong slowmode byte", argc);
    return 0;
}
