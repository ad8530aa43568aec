/*
 * Tests which words the page may send, how input types and shell words are written, and how the
 * studio's own command line is parsed. refuse_words returns a reason or nothing, so EXPECT_FALSE
 * means that the words were accepted.
 */
#include "studio/studio_words.h"

#include <gtest/gtest.h>

#include "studio/studio.h"

namespace {

using namespace reelpack;

TEST(StudioWords, TakesTheTablesFlagsAndNothingElse) {
    const std::vector<std::string> taken[] = {
        {},
        {"-fit", "-pixelart", "-background=#102030", "-fps=25", "-start=1.5", "-duration=2", "-reverse",
         "-boomerang", "-hold=10", "-noloop", "-nocompress", "-nopreload", "-slowmode", "-parallel", "-crop"},
    };
    for (const auto& words : taken) EXPECT_FALSE(refuse_words(words));
    // The refused lists cover names and paths, an input type, -then with any value, values that
    // their flag won't take, and words that are not an exact match, such as "-FIT" or "-fit " with
    // its space. {"-fit", ""} shows that a good word doesn't excuse a bad one after it.
    const std::vector<std::string> refused[] = {
        {"anim.gif"}, {"/etc/passwd"}, {"-sg"}, {"-then=/etc/passwd"}, {"-then=x.gif"}, {"-fps=0"},
        {"-fps=abc"}, {"-hold=0"}, {"-background=url(x)"}, {"-start=x"}, {"--help"}, {"--studio"},
        {"-fit", ""}, {"-FIT"}, {"-fit "},
    };
    for (const auto& words : refused) EXPECT_TRUE(refuse_words(words)) << words.back();
}

TEST(StudioWords, NamesTheInputTypeAndQuotesForAShell) {
    EXPECT_EQ(input_type_word_for("gif", false), "-sg");
    EXPECT_EQ(input_type_word_for("clip", true), "-lv");
    EXPECT_EQ(input_type_word_for("still", false), "-sp");
    EXPECT_EQ(shell_word("anim.gif"), "anim.gif");
    EXPECT_EQ(shell_word("-background=#102030"), "-background=#102030");
    EXPECT_EQ(shell_word("my clip.mp4"), "'my clip.mp4'");
    // In C++ the backslash is doubled; the text itself is 'it'\''s.gif'.
    EXPECT_EQ(shell_word("it's.gif"), "'it'\\''s.gif'");
    EXPECT_EQ(shell_word("$(x)"), "'$(x)'");
    EXPECT_EQ(shell_word(""), "''");
}

// With no words the defaults hold: no file, the browser opened and port 0. The second case puts
// the file between two options, so the order is free.
TEST(StudioWords, ParsesTheStudiosCommandLine) {
    const studio_command_line plain = parse_studio_words({});
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->file, "");
    EXPECT_TRUE(plain.options->open_browser);
    EXPECT_EQ(plain.options->port, 0);
    const studio_command_line full = parse_studio_words({"--no-browser", "anim.gif", "--port=8123"});
    ASSERT_TRUE(full.options);
    EXPECT_EQ(full.options->file, "anim.gif");
    EXPECT_FALSE(full.options->open_browser);
    EXPECT_EQ(full.options->port, 8123);
    // The leading "./" lets a file whose name begins with "-" be given without being read as an
    // option.
    EXPECT_EQ(parse_studio_words({"./-odd.gif"}).options->file, "./-odd.gif");
    // 65536 is one past the highest port. Two files are refused as well, and so is a build flag
    // such as -fit.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--port=65536"}, {"--port="}, {"--port=-1"}, {"--port=12a"}, {"-fit"}, {"a.gif", "b.gif"}, {"--port"}})
        EXPECT_FALSE(parse_studio_words(words).options) << words.front();
}

}  // namespace
