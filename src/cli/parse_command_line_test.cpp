#include "cli/parse_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelpack {
namespace {

parsed_command_line parse(std::vector<std::string> words) {
    std::vector<const char*> argv = {"reelpack"};
    for (auto& w : words) argv.push_back(w.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

struct parse_case {
    std::vector<std::string> words;
    command_line_verdict verdict;
    int mode, gif;
    std::string pattern;
    int compress, loop, nopreload, slowmode;
};

TEST(ParseCommandLine, TableOfCommandLines) {
    using v = command_line_verdict;
    const parse_case cases[] = {
        {{}, v::first_usage, -1, -1, "", 1, 1, 0, 0},
        {{"-g"}, v::first_usage, -1, -1, "", 1, 1, 0, 0},
        {{""}, v::first_usage, -1, -1, "", 1, 1, 0, 0},
        {{"-sg", "anim.gif"}, v::accepted, 2, 2, "anim.gif", 1, 1, 0, 0},
        {{"-g", "a.gif"}, v::accepted, 1, 1, "a.gif", 1, 1, 0, 0},
        {{"-lg", "a.gif"}, v::accepted, 3, 3, "a.gif", 1, 1, 0, 0},
        {{"-r", "r%d"}, v::accepted, 0, -1, "r%d", 1, 1, 0, 0},
        {{"-p", "f%d.png"}, v::accepted, 1, -1, "f%d.png", 1, 1, 0, 0},
        {{"-sp", "f%d.png"}, v::accepted, 2, -1, "f%d.png", 1, 1, 0, 0},
        {{"-lp", "f%d.png"}, v::accepted, 3, -1, "f%d.png", 1, 1, 0, 0},
        // Empty arguments count like any other.
        {{"-r", ""}, v::accepted, 0, -1, "", 1, 1, 0, 0},
        {{"", ""}, v::second_usage, -1, -1, "", 1, 1, 0, 0},
        // Words are matched whole and case-sensitively.
        {{"anim.gif", "-g"}, v::second_usage, -1, -1, "-g", 1, 1, 0, 0},
        {{"-G", "a.gif"}, v::second_usage, -1, -1, "a.gif", 1, 1, 0, 0},
        {{"-g ", "a.gif"}, v::second_usage, -1, -1, "a.gif", 1, 1, 0, 0},
        {{"-sr", "a"}, v::second_usage, -1, -1, "a", 1, 1, 0, 0},
        {{"-lr", "a"}, v::second_usage, -1, -1, "a", 1, 1, 0, 0},
        {{"-s", "a"}, v::second_usage, -1, -1, "a", 1, 1, 0, 0},
        // The flags' visible effect comes only on an accepted line.
        {{"-x", "a", "-noloop"}, v::second_usage, -1, -1, "a", 1, 0, 0, 0},
        // A flag at position 2 is the pattern; the pattern at 3 is passed over.
        {{"-p", "-noloop", "frame_%d.png"}, v::accepted, 1, -1, "-noloop", 1, 1, 0, 0},
        {{"-r", "r", "-noloop", "-nocompress", "-nopreload", "-slowmode"}, v::accepted, 0, -1, "r", 0, 0, 1, 1},
        {{"-r", "r", "-noloop", "-noloop"}, v::accepted, 0, -1, "r", 1, 0, 0, 0},
        {{"-r", "r", "-slowmode", "-nopreload"}, v::accepted, 0, -1, "r", 1, 1, 1, 1},
        {{"-r", "r", "-nopreload", "-slowmode"}, v::accepted, 0, -1, "r", 1, 1, 1, 1},
        {{"-r", "r", "-nocompress"}, v::accepted, 0, -1, "r", 0, 1, 0, 0},
        // Unknown words, capitals and input types among the flags change nothing.
        {{"-r", "r", "-NOLOOP", "-noloop ", "-sg", "extra.gif", "-nocompres", "noloop"}, v::accepted, 0, -1, "r",
         1, 1, 0, 0},
    };
    for (const parse_case& c : cases) {
        std::string label;
        for (auto& w : c.words) label += "[" + w + "]";
        SCOPED_TRACE(label);
        parsed_command_line p = parse(c.words);
        EXPECT_EQ(p.verdict, c.verdict);
        if (c.verdict == v::first_usage) continue;
        EXPECT_EQ(p.settings.mode, c.mode);
        EXPECT_EQ(p.settings.gif, c.gif);
        EXPECT_EQ(p.settings.pattern, c.pattern);
        EXPECT_EQ(p.settings.compress, c.compress);
        EXPECT_EQ(p.settings.loop, c.loop);
        EXPECT_EQ(p.settings.nopreload, c.nopreload);
        EXPECT_EQ(p.settings.slowmode, c.slowmode);
    }
}

// "-parallel" is a flag word like the others: whole, case-sensitive, from
// position 3 on, and it leaves every other field as it was.
TEST(ParseCommandLine, ParallelIsAFlagWordFromPosition3On) {
    struct parallel_case {
        std::vector<std::string> words;
        command_line_verdict verdict;
        std::string pattern;
        int parallel, loop, compress;
    };
    using v = command_line_verdict;
    const parallel_case cases[] = {
        {{"-sg", "anim.gif"}, v::accepted, "anim.gif", 0, 1, 1},
        {{"-sg", "anim.gif", "-parallel"}, v::accepted, "anim.gif", 1, 1, 1},
        {{"-r", "r%d", "-nocompress", "-parallel", "-noloop"}, v::accepted, "r%d", 1, 0, 0},
        {{"-r", "r%d", "-parallel", "-parallel"}, v::accepted, "r%d", 1, 1, 1},
        {{"-r", "-parallel"}, v::accepted, "-parallel", 0, 1, 1},
        {{"-r", "r%d", "-PARALLEL", "-parallel ", "parallel", "-paralle"}, v::accepted, "r%d", 0, 1, 1},
        {{"-parallel", "r%d"}, v::second_usage, "r%d", 0, 1, 1},
    };
    for (const parallel_case& c : cases) {
        std::string label;
        for (auto& w : c.words) label += "[" + w + "]";
        SCOPED_TRACE(label);
        parsed_command_line p = parse(c.words);
        EXPECT_EQ(p.verdict, c.verdict);
        EXPECT_EQ(p.settings.pattern, c.pattern);
        EXPECT_EQ(p.settings.parallel, c.parallel);
        EXPECT_EQ(p.settings.loop, c.loop);
        EXPECT_EQ(p.settings.compress, c.compress);
        EXPECT_EQ(p.settings.nopreload, 0);
        EXPECT_EQ(p.settings.slowmode, 0);
    }
    EXPECT_EQ(parse({"-parallel"}).verdict, v::first_usage);
}

}  // namespace
}  // namespace reelpack
