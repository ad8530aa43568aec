// Fuzzes parse_command_line over argument vectors made from the input.
//
// The input is cut at its NUL bytes into arguments, argv[0] included; an
// empty input is an empty argument vector. Each argument lives in a heap
// block of exactly its size, and the vector ends with a null pointer as the
// one a program gets, so that a read past any of them is caught.
//
// Holds, for every input: the verdict is help or version when "--help" or
// "--version" is the only argument after the program name, first_usage when
// fewer than two arguments follow it otherwise, second_usage when position 1
// holds no input type, malformed_value when a word of positions 3 and on is
// a flag that takes a value (NAME or NAME=VALUE) and the reason begins with
// such a word, and accepted otherwise; a usage verdict comes with a
// reason; an accepted command line gives the input kind and size of its
// input type, position 2 as the pattern, and flag bytes set by exactly the
// flag words whole at positions 3 and on; its unknown words are words of
// positions 3 and on, each once, in the order of their first appearance,
// none of them a flag word or a flag that takes a value, and a suggestion
// is a flag word other than the word itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line_words.h"
#include "cli/parse_command_line.h"

namespace {

[[noreturn]] void fail(const char* what, std::size_t argc) {
    std::fprintf(stderr, "fuzz_command_line: %s; %zu arguments\n", what, argc);
    std::abort();
}

// A flag that takes a value, as written: its name alone or with '='.
bool is_value_flag(const std::string& word) {
    for (const reelpack::value_flag_word& f : reelpack::value_flag_words()) {
        const std::string name = f.name;
        if (word.compare(0, name.size(), name) == 0 && (word.size() == name.size() || word[name.size()] == '='))
            return true;
    }
    return false;
}

bool is_flag(const std::string& word) {
    for (const reelpack::flag_word& f : reelpack::flag_words())
        if (word == f.word) return true;
    return false;
}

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
    if (argc == 2 && (words[1] == reelpack::help_word || words[1] == reelpack::version_word)) {
        if (parsed.verdict != (words[1] == reelpack::help_word ? verdict::help : verdict::version))
            fail("--help or --version alone, yet not answered", argc);
        return 0;
    }
    if (argc >= 2 && words[1] == reelpack::studio_word) {
        if (parsed.verdict != verdict::studio) fail("--studio first, yet not the studio", argc);
        return 0;
    }
    if (argc <= 2) {
        if (parsed.verdict != verdict::first_usage) fail("too few arguments, yet no first usage text", argc);
        if (parsed.reason.empty()) fail("a first usage text without a reason", argc);
        return 0;
    }
    const reelpack::input_type_word* type = nullptr;
    for (const reelpack::input_type_word& t : reelpack::input_type_words())
        if (words[1] == t.word) type = &t;
    if (!type) {
        if (parsed.verdict != verdict::second_usage) fail("no input type, yet no second usage text", argc);
        if (parsed.reason.find(words[1]) == std::string::npos) fail("the reason does not name the word", argc);
        return 0;
    }
    const reelpack::run_settings& s = parsed.settings;
    if (parsed.verdict == verdict::malformed_value) {
        bool named = false;
        for (std::size_t i = 3; i < argc; ++i)
            named = named || (is_value_flag(words[i]) && parsed.reason.compare(0, words[i].size() + 2, words[i] + ": ") == 0);
        if (!named) fail("a malformed value whose reason names no flag that takes a value", argc);
        return 0;
    }
    if (parsed.verdict != verdict::accepted) fail("a good command line was refused", argc);
    std::size_t next = 3;  // ignored words come in the order of their first appearance
    for (std::size_t k = 0; k < parsed.unknown_words.size(); ++k) {
        const reelpack::ignored_word& w = parsed.unknown_words[k];
        if (is_flag(w.word) || is_value_flag(w.word)) fail("a flag word was ignored", argc);
        for (std::size_t j = 0; j < k; ++j)
            if (parsed.unknown_words[j].word == w.word) fail("a word was ignored twice", argc);
        while (next < argc && words[next] != w.word) ++next;
        if (next == argc) fail("an ignored word is not a later word of the line, in order", argc);
        if (!w.suggestion.empty() && (w.suggestion == w.word || w.suggestion[0] != '-'))
            fail("a suggestion that is no other flag word", argc);
    }
    for (std::size_t i = 3; i < argc; ++i) {
        if (is_flag(words[i])) continue;
        bool listed = false;
        for (const reelpack::ignored_word& w : parsed.unknown_words) listed = listed || w.word == words[i];
        if (!listed && words[i].rfind('-', 0) != 0) fail("a word that is no flag was not listed", argc);
    }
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
