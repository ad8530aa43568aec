#include "cli/command_line_words.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "cli/parse_command_line.h"
#include "cli/usage_texts.h"

namespace reelpack {
namespace {

// "--help" printed these additions before they were made from the rows;
// they stay byte for byte.
TEST(CommandLineWords, MoreWordsTextIsTheOneHelpHasAlwaysPrinted) {
    EXPECT_EQ(std::string(more_words_text),
              " more intypes:\n"
              "  -v: video clip (mp4/webm/mkv/mov/avi/any that ffmpeg reads), decoded by ffmpeg; -sv and -lv resize\n"
              "\n"
              " more optional flags:\n"
              "  -parallel: convert and compress several frames at once, one per CPU\n"
              "  -fit: keep the picture's shape when resizing, padded with black\n"
              "  -crop: keep the picture's shape when resizing, filling the screen and cutting what sticks out\n"
              "  -pixelart: resize to the nearest pixels, for sharp pixel art\n"
              "  -reverse: play the frames last to first\n"
              "  -boomerang: play the frames forward, then back (each repeat is written again, not converted again)\n"
              "  -fps=N: N frames for each second of a GIF or video (1 to 60), each GIF frame for its own delay\n"
              "  -start=T: start the video at T (seconds such as 2.5, or [HH:]MM:SS[.frac])\n"
              "  -duration=T: use T of the video (seconds such as 2.5, or [HH:]MM:SS[.frac])\n"
              "  -hold=N: show the last frame N more times (1 to 100000) before the image loops or stops\n"
              "  -background=COLOUR: lay the picture of -fit or -crop over COLOUR instead of black (#RRGGBB, or black, "
              "white, red, lime, blue, yellow, cyan, magenta)\n"
              "  -then=SOURCE: after the first source, SOURCE (a GIF, a clip, a still, or stills by a %d pattern), "
              "sized alike\n"
              "\n"
              "  ex3: reelpack -sv clip.mp4 -fit -fps=25 => resize the clip, keeping its shape, at 25 frames a second\n"
              "\n");
}

// Every word of the command line, each once: a word in two rows would be
// read by the first row only.
TEST(CommandLineWords, NoWordIsInTwoRows) {
    std::multiset<std::string> words;
    for (const input_type_word& t : input_type_words()) words.insert(t.word);
    for (const flag_word& f : flag_words()) words.insert(f.word);
    for (const value_flag_word& f : value_flag_words()) words.insert(f.name);
    for (const char* a : answer_words()) words.insert(a);
    for (const std::string& w : words) {
        EXPECT_EQ(words.count(w), 1u) << w;
        EXPECT_EQ(w.rfind('-', 0), 0u) << w;
    }
    EXPECT_GE(words.size(), 20u);
}

// The words "-xx" that a text names, stripped of the punctuation around them.
std::set<std::string> named_words(const std::string& text) {
    std::set<std::string> names;
    std::stringstream in(text);
    for (std::string w; in >> w;) {
        while (!w.empty() && (w.back() == ',' || w.back() == ')')) w.pop_back();
        if (!w.empty() && w[0] == '(') w.erase(0, 1);
        if (w.size() > 1 && w[0] == '-') names.insert(w);
    }
    return names;
}

// The warning for a flag that does nothing names exactly the input types
// that the flag acts on, so that a new input type cannot be left out of it.
TEST(CommandLineWords, IgnoredFlagWarningNamesTheInputTypesOfItsScope) {
    auto types_in = [](flag_scope scope) {
        std::set<std::string> words;
        for (const input_type_word& t : input_type_words())
            if (in_scope(scope, t)) words.insert(t.word);
        return words;
    };
    int checked = 0;
    for (const flag_word& f : flag_words()) {
        if (f.scope == flag_scope::every) continue;
        EXPECT_EQ(named_words(ignored_flag_scope(f.word)), types_in(f.scope)) << f.word;
        ++checked;
    }
    for (const value_flag_word& f : value_flag_words()) {
        if (f.scope == flag_scope::every) continue;
        const std::string written = std::string(f.name) + "=1";
        // Of the words named, those that are input types (-background's
        // names -fit and -crop besides).
        std::set<std::string> named;
        for (const std::string& w : named_words(ignored_flag_scope(written)))
            if (types_in(flag_scope::every).count(w)) named.insert(w);
        EXPECT_EQ(named, types_in(f.scope)) << written;
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

// The parser knows every row: each input type with its kind and size, each
// flag as a flag that acts exactly where its scope says, each value flag's
// placeholder in the suggestion for a mistyped name, each answer.
TEST(CommandLineWords, ParserReadsEveryRow) {
    for (const input_type_word& t : input_type_words()) {
        SCOPED_TRACE(t.word);
        const char* argv[] = {"reelpack", t.word, "src"};
        parsed_command_line parsed = parse_command_line(3, argv);
        EXPECT_EQ(parsed.verdict, command_line_verdict::accepted);
        EXPECT_EQ(parsed.settings.input, t.input);
        EXPECT_EQ(parsed.settings.size, t.size);
        for (const flag_word& f : flag_words()) {
            const char* with_flag[] = {"reelpack", t.word, "src", f.word};
            parsed_command_line p = parse_command_line(4, with_flag);
            EXPECT_TRUE(p.unknown_words.empty()) << f.word;
            EXPECT_EQ(p.ignored.empty(), in_scope(f.scope, t)) << f.word;
        }
    }
    for (const value_flag_word& f : value_flag_words()) {
        EXPECT_EQ(flag_one_edit_away(std::string(f.name) + "x"), std::string(f.name) + "=" + f.placeholder);
    }
    for (const char* a : answer_words()) {
        const char* argv[] = {"reelpack", a};
        EXPECT_NE(parse_command_line(2, argv).verdict, command_line_verdict::first_usage) << a;
    }
}

}  // namespace
}  // namespace reelpack
