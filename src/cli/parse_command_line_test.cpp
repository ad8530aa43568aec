/*
 * Feeds whole command lines to parse_command_line, and single words to flag_one_edit_away, and
 * compares what comes back with tables of expected results. Most tests go through parse, which
 * puts the program's name in front, so a row's first word is the input type, its second the
 * source, and flags count from the third on. The loops over command line tables join a row's words
 * in brackets as a SCOPED_TRACE label, so a failed expectation names the line that caused it. The
 * tests share no state: each parse starts from fresh settings, and their order does not matter.
 */
#include "cli/parse_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelpack {
namespace {

// Turns a row's words into argc and argv: {"-g", "a.gif"} becomes argc 3 with "reelpack" at
// position 0. The pointers borrow from words, which is taken by value and so outlives the call. No
// null pointer closes argv, which is enough because parse_command_line reads no position at or
// past argc.
parsed_command_line parse(std::vector<std::string> words) {
    std::vector<const char*> argv = {"reelpack"};
    // The loop variable must stay a reference: c_str() of a copy would dangle as soon as the loop
    // moved on.
    for (auto& w : words) argv.push_back(w.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// One command line and what it must yield. The input and size columns are compared only when the
// line is accepted, so in the other rows they are mere fillers.
struct parse_case {
    std::vector<std::string> words;
    command_line_verdict verdict;
    input_kind input;
    frame_sizing size;
    std::string pattern;
    int compress, loop, nopreload, slowmode;
};

// Covers how the positions are read: the type, the source, then the playback flags. The row "-p
// -noloop frame_%d.png" shows that position 2 is taken as the source even when it looks like a
// flag.
TEST(ParseCommandLine, TableOfCommandLines) {
    using v = command_line_verdict;
    using k = input_kind;
    using z = frame_sizing;
    // The four numbers that end a row are compress, loop, nopreload and slowmode, in that order.
    // 1, 1, 0, 0 is the state that no flag has touched; "-noloop" alone gives 1, 0, 0, 0, and all
    // four flags together give 0, 0, 1, 1.
    const parse_case cases[] = {
        {{}, v::first_usage, k::raw_frames, z::own, "", 1, 1, 0, 0},
        {{"-g"}, v::first_usage, k::raw_frames, z::own, "", 1, 1, 0, 0},
        {{""}, v::first_usage, k::raw_frames, z::own, "", 1, 1, 0, 0},
        {{"-sg", "anim.gif"}, v::accepted, k::gif, z::screen, "anim.gif", 1, 1, 0, 0},
        {{"-g", "a.gif"}, v::accepted, k::gif, z::own, "a.gif", 1, 1, 0, 0},
        {{"-lg", "a.gif"}, v::accepted, k::gif, z::strip, "a.gif", 1, 1, 0, 0},
        {{"-r", "r%d"}, v::accepted, k::raw_frames, z::own, "r%d", 1, 1, 0, 0},
        {{"-p", "f%d.png"}, v::accepted, k::still_images, z::own, "f%d.png", 1, 1, 0, 0},
        {{"-sp", "f%d.png"}, v::accepted, k::still_images, z::screen, "f%d.png", 1, 1, 0, 0},
        {{"-lp", "f%d.png"}, v::accepted, k::still_images, z::strip, "f%d.png", 1, 1, 0, 0},
        // Empty arguments count like any other.
        {{"-r", ""}, v::accepted, k::raw_frames, z::own, "", 1, 1, 0, 0},
        {{"", ""}, v::second_usage, k::raw_frames, z::own, "", 1, 1, 0, 0},
        // Words are matched whole and case-sensitively.
        {{"anim.gif", "-g"}, v::second_usage, k::raw_frames, z::own, "-g", 1, 1, 0, 0},
        {{"-G", "a.gif"}, v::second_usage, k::raw_frames, z::own, "a.gif", 1, 1, 0, 0},
        {{"-g ", "a.gif"}, v::second_usage, k::raw_frames, z::own, "a.gif", 1, 1, 0, 0},
        {{"-sr", "a"}, v::second_usage, k::raw_frames, z::own, "a", 1, 1, 0, 0},
        {{"-lr", "a"}, v::second_usage, k::raw_frames, z::own, "a", 1, 1, 0, 0},
        {{"-s", "a"}, v::second_usage, k::raw_frames, z::own, "a", 1, 1, 0, 0},
        // The flags' visible effect comes only on an accepted line.
        {{"-x", "a", "-noloop"}, v::second_usage, k::raw_frames, z::own, "a", 1, 0, 0, 0},
        // A flag at position 2 is the pattern; the pattern at 3 is passed over.
        {{"-p", "-noloop", "frame_%d.png"}, v::accepted, k::still_images, z::own, "-noloop", 1, 1, 0, 0},
        {{"-r", "r", "-noloop", "-nocompress", "-nopreload", "-slowmode"}, v::accepted, k::raw_frames, z::own, "r", 0, 0, 1, 1},
        {{"-r", "r", "-noloop", "-noloop"}, v::accepted, k::raw_frames, z::own, "r", 1, 0, 0, 0},
        {{"-r", "r", "-slowmode", "-nopreload"}, v::accepted, k::raw_frames, z::own, "r", 1, 1, 1, 1},
        {{"-r", "r", "-nopreload", "-slowmode"}, v::accepted, k::raw_frames, z::own, "r", 1, 1, 1, 1},
        {{"-r", "r", "-nocompress"}, v::accepted, k::raw_frames, z::own, "r", 0, 1, 0, 0},
        // Unknown words, capitals and input types among the flags change nothing.
        {{"-r", "r", "-NOLOOP", "-noloop ", "-sg", "extra.gif", "-nocompres", "noloop"}, v::accepted, k::raw_frames, z::own, "r",
         1, 1, 0, 0},
    };
    for (const parse_case& c : cases) {
        std::string label;
        for (auto& w : c.words) label += "[" + w + "]";
        SCOPED_TRACE(label);
        parsed_command_line p = parse(c.words);
        EXPECT_EQ(p.verdict, c.verdict);
        // With too few words the parser returns before it reads a source or a flag, so only the
        // verdict has something to tell.
        if (c.verdict == v::first_usage) continue;
        // For an unknown input type the parser returns before it fills in input and size, so these
        // two are checked on accepted lines alone.
        if (c.verdict == v::accepted) {
            EXPECT_EQ(p.settings.input, c.input);
            EXPECT_EQ(p.settings.size, c.size);
        }
        // From here on second_usage rows are compared too: the source and the flags are read
        // before the unknown type is reported, which is why "-x a -noloop" expects the pattern "a"
        // and loop 0.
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
    // Loop and compress have columns because some rows change them next to "-parallel"; nopreload
    // and slowmode have none because they must be 0 in each row.
    struct parallel_case {
        std::vector<std::string> words;
        command_line_verdict verdict;
        std::string pattern;
        int parallel, loop, compress;
    };
    using v = command_line_verdict;
    // The third row puts "-parallel" between "-nocompress" and "-noloop" and expects 1, 0, 0: all
    // three act, and none undoes another. In "-r -parallel" the word stands at position 2, so it
    // becomes the pattern and parallel stays 0.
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
    // A single word is too few whatever it says: the count is checked before the input type is
    // looked up. With a second word, as in the table's last row, the same "-parallel" is reported
    // as an unknown type.
    EXPECT_EQ(parse({"-parallel"}).verdict, v::first_usage);
}

// -fit, -crop and -pixelart shape the resize: the last of -fit and -crop
// counts, and with an input type that does not resize each one is named
// once among the ignored flags and changes nothing.
TEST(ParseCommandLine, ResizeFlagsCountOnlyWithAResizingInputType) {
    // The loop column is there to show that a resize flag that is passed over does not keep
    // "-noloop" on the same line from acting.
    struct resize_case {
        std::vector<std::string> words;
        fitting fit;
        int pixelart;
        std::vector<std::string> ignored;
        int loop;
    };
    using f = fitting;
    // In the row "-g a.gif -crop -noloop -pixelart -crop -fit" the type keeps the source's own
    // size, so the three resize flags are noted in the order of their first appearance, the second
    // "-crop" adds nothing, fit stays stretch, and "-noloop" still sets loop to 0.
    const resize_case cases[] = {
        {{"-sp", "f%d.png"}, f::stretch, 0, {}, 1},
        {{"-sp", "f%d.png", "-fit"}, f::fit, 0, {}, 1},
        {{"-lp", "f%d.png", "-crop"}, f::crop, 0, {}, 1},
        {{"-sg", "a.gif", "-fit", "-crop"}, f::crop, 0, {}, 1},
        {{"-lg", "a.gif", "-crop", "-fit", "-noloop"}, f::fit, 0, {}, 0},
        {{"-sg", "a.gif", "-crop", "-fit", "-crop"}, f::crop, 0, {}, 1},
        {{"-sg", "a.gif", "-pixelart"}, f::stretch, 1, {}, 1},
        {{"-sp", "f%d.png", "-pixelart", "-crop", "-pixelart"}, f::crop, 1, {}, 1},
        // Whole words only, from position 3 on.
        {{"-sp", "-fit", "-FIT", "-fit ", "fit", "-pixel"}, f::stretch, 0, {}, 1},
        {{"-p", "f%d.png", "-fit"}, f::stretch, 0, {"-fit"}, 1},
        {{"-g", "a.gif", "-crop", "-noloop", "-pixelart", "-crop", "-fit"}, f::stretch, 0,
         {"-crop", "-pixelart", "-fit"}, 0},
        {{"-r", "r%d", "-pixelart", "-pixelart"}, f::stretch, 0, {"-pixelart"}, 1},
        {{"-r", "r%d", "-parallel", "-nocompress"}, f::stretch, 0, {}, 1},
        {{"-x", "a", "-fit"}, f::stretch, 0, {}, 1},
        {{"-sv", "c.mp4", "-crop", "-pixelart"}, f::crop, 1, {}, 1},
        {{"-lv", "c.mp4", "-fit"}, f::fit, 0, {}, 1},
        {{"-v", "c.mp4", "-fit", "-pixelart"}, f::stretch, 0, {"-fit", "-pixelart"}, 1},
    };
    // The verdict is not compared here. The "-x" row ends in second_usage, where the list of
    // ignored flags is emptied, so it expects no "-fit" in it although the flag had no effect.
    for (const resize_case& c : cases) {
        std::string label;
        for (auto& w : c.words) label += "[" + w + "]";
        SCOPED_TRACE(label);
        parsed_command_line p = parse(c.words);
        EXPECT_EQ(p.settings.fit, c.fit);
        EXPECT_EQ(p.settings.pixelart, c.pixelart);
        // Vectors are compared element by element, so a wrong order or a repeated flag fails as
        // well as a missing one.
        EXPECT_EQ(p.ignored, c.ignored);
        EXPECT_EQ(p.settings.loop, c.loop);
    }
}

// The video input types, and the flags that take a value: where each acts,
// what it reads, and which values are usage errors (the first one named).
TEST(ParseCommandLine, VideoTypesAndValueFlags) {
    using v = command_line_verdict;
    // The members after reason have defaults so that a row for a rejected line can end at its
    // reason.
    struct value_case {
        std::vector<std::string> words;
        command_line_verdict verdict;
        std::string reason;
        int fps = 0;
        std::string start = "", duration = "";
        double start_seconds = 0, duration_seconds = 0;
        std::vector<std::string> ignored = {};
    };
    // Times are kept both as typed and in seconds: "1:02.5" is 60 + 2.5 = 62.5, and "01:02:03" is
    // 3600 + 120 + 3 = 3723. A value is checked before its flag's scope, so "-p" with "-fps=x" is
    // malformed, while "-p" with "-fps=10" is accepted and the flag listed as ignored. When two
    // values are malformed, the reason names the first.
    const value_case cases[] = {
        {{"-v", "c.mp4"}, v::accepted, "", 0, "", "", 0, 0, {}},
        {{"-sv", "c.mp4", "-fps=25", "-start=2.5", "-duration=1:02.5"}, v::accepted, "", 25, "2.5", "1:02.5", 2.5, 62.5, {}},
        {{"-lv", "c.mp4", "-start=01:02:03", "-duration=0.04"}, v::accepted, "", 0, "01:02:03", "0.04", 3723, 0.04, {}},
        {{"-v", "c.mp4", "-fps=1", "-fps=60"}, v::accepted, "", 60, "", "", 0, 0, {}},
        {{"-v", "c.mp4", "-start=0"}, v::accepted, "", 0, "0", "", 0, 0, {}},
        {{"-sg", "a.gif", "-fps=10", "-start=1", "-duration=2", "-start=3"}, v::accepted, "", 10, "", "", 0, 0,
         {"-start=1", "-duration=2"}},
        {{"-p", "f%d.png", "-fps=10", "-fps=12"}, v::accepted, "", 0, "", "", 0, 0, {"-fps=10"}},
        {{"-r", "r%d", "-duration=5"}, v::accepted, "", 0, "", "", 0, 0, {"-duration=5"}},
        {{"-v", "c.mp4", "-fps=abc"}, v::malformed_value, "-fps=abc: the rate must be a whole number from 1 to 60"},
        {{"-v", "c.mp4", "-fps=0"}, v::malformed_value, "-fps=0: the rate must be a whole number from 1 to 60"},
        {{"-v", "c.mp4", "-fps=61"}, v::malformed_value, "-fps=61: the rate must be a whole number from 1 to 60"},
        {{"-v", "c.mp4", "-fps=2.5"}, v::malformed_value, "-fps=2.5: the rate must be a whole number from 1 to 60"},
        {{"-v", "c.mp4", "-fps="}, v::malformed_value, "-fps=: the rate must be a whole number from 1 to 60"},
        {{"-v", "c.mp4", "-fps"}, v::malformed_value,
         "-fps: the rate must be a whole number from 1 to 60, written as one word: -fps=N"},
        {{"-p", "f%d.png", "-fps=x"}, v::malformed_value, "-fps=x: the rate must be a whole number from 1 to 60"},
        {{"-v", "c.mp4", "-start=-1"}, v::malformed_value,
         "-start=-1: the time must be seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as 1:02.5)"},
        {{"-v", "c.mp4", "-start=1:60"}, v::malformed_value,
         "-start=1:60: the time must be seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as 1:02.5)"},
        {{"-v", "c.mp4", "-duration=0"}, v::malformed_value,
         "-duration=0: the length must be more than 0, in seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as 1:02.5)"},
        {{"-v", "c.mp4", "-duration=0:00.0", "-fps=x"}, v::malformed_value,
         "-duration=0:00.0: the length must be more than 0, in seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as "
         "1:02.5)"},
        // An unknown input type comes first.
        {{"-x", "c.mp4", "-fps=x"}, v::second_usage, "unknown input type \"-x\""},
        // Only the word's start names the flag.
        {{"-v", "c.mp4", "-fpsx=2", "-start2"}, v::accepted, "", 0, "", "", 0, 0, {}},
    };
    for (const value_case& c : cases) {
        std::string label;
        for (auto& w : c.words) label += "[" + w + "]";
        SCOPED_TRACE(label);
        parsed_command_line p = parse(c.words);
        EXPECT_EQ(p.verdict, c.verdict);
        // The whole reason is compared, so a change of wording in the flag's row of the word table
        // has to be repeated here. Accepted lines must leave it empty.
        EXPECT_EQ(p.reason, c.reason);
        if (c.verdict != v::accepted) continue;
        EXPECT_EQ(p.settings.fps, c.fps);
        EXPECT_EQ(p.settings.start, c.start);
        EXPECT_EQ(p.settings.duration, c.duration);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, since a value such as 0.04 has no
        // exact binary form.
        EXPECT_DOUBLE_EQ(p.settings.start_seconds, c.start_seconds);
        EXPECT_DOUBLE_EQ(p.settings.duration_seconds, c.duration_seconds);
        EXPECT_EQ(p.ignored, c.ignored);
    }
    // The table has no columns for the input and the size, so the three video words are checked
    // for them here.
    EXPECT_EQ(parse({"-sv", "c.mp4"}).settings.input, input_kind::video);
    EXPECT_EQ(parse({"-sv", "c.mp4"}).settings.size, frame_sizing::screen);
    EXPECT_EQ(parse({"-lv", "c.mp4"}).settings.size, frame_sizing::strip);
    EXPECT_EQ(parse({"-v", "c.mp4"}).settings.size, frame_sizing::own);
}

// --help and --version are answered only as the only word; a wrong line
// says why, without the program's name.
TEST(ParseCommandLine, AnswersAndReasons) {
    using v = command_line_verdict;
    struct reason_case {
        std::vector<std::string> words;
        command_line_verdict verdict;
        std::string reason;
    };
    // "--help" followed by another word is looked up as an input type and fails, and after "-g" it
    // is simply the source's name. "--HELP" alone matches no word and falls through to the count
    // check, which gives first_usage.
    const reason_case cases[] = {
        {{"--help"}, v::help, ""},
        {{"--version"}, v::version, ""},
        {{"--help", "a.gif"}, v::second_usage, "unknown input type \"--help\""},
        {{"-g", "--help"}, v::accepted, ""},
        {{"--HELP"}, v::first_usage, "an input type and a source are needed"},
        {{"-version"}, v::first_usage, "an input type and a source are needed"},
        {{}, v::first_usage, "an input type and a source are needed"},
        {{"-x", "a"}, v::second_usage, "unknown input type \"-x\""},
        {{"a b", "a"}, v::second_usage, "unknown input type \"a b\""},
    };
    for (const reason_case& c : cases) {
        std::string label;
        for (auto& w : c.words) label += "[" + w + "]";
        SCOPED_TRACE(label);
        parsed_command_line p = parse(c.words);
        EXPECT_EQ(p.verdict, c.verdict);
        // Help and version return before a reason is set, so it must be empty for them as it is
        // for an accepted line.
        EXPECT_EQ(p.reason, c.reason);
    }
}

// Every word after the source that is no flag is listed once, in the order
// of its first appearance, with the flag one edit away when exactly one is.
TEST(ParseCommandLine, IgnoredWordsAndTheirSuggestions) {
    // The line mixes a real "-noloop" with near misses: "-nolop" comes twice but is listed once,
    // the empty word is listed like any other, and "-NOLOOP" gets no suggestion because more than
    // one byte differs.
    parsed_command_line p = parse({"-r", "r%d", "-nolop", "-noloop", "f1.png", "-nolop", "--noloop", "", "-NOLOOP",
                                   "-nocompres", "-paralel", "-slowmodes", "nopreload", "-o"});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"-nolop", "-noloop"}, {"f1.png", ""},          {"--noloop", "-noloop"},  {"", ""},
        {"-NOLOOP", ""},       {"-nocompres", "-nocompress"}, {"-paralel", "-parallel"}, {"-slowmodes", "-slowmode"},
        {"nopreload", "-nopreload"}, {"-o", ""}};
    // ignored_word has no comparison of its own, so the list is copied into pairs, which compare
    // and print as a whole.
    std::vector<std::pair<std::string, std::string>> listed;
    for (const ignored_word& w : p.unknown_words) listed.push_back({w.word, w.suggestion});
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(p.settings.loop, 0);
    // A suggestion is only offered, never applied: "-nocompres" leaves compression on.
    EXPECT_EQ(p.settings.compress, 1);
    EXPECT_TRUE(parse({"-r", "r", "-noloop", "-parallel"}).unknown_words.empty());
}

// Asks for suggestions directly, without a command line around the word. An empty second column
// means that no flag is named. "-paralell" first differs from "-parallel" at its seventh byte,
// where "el" stands for "le", so one swap mends it. For "-fsp=12" only "-fsp" is compared, and
// "=12" is put back after the name found.
TEST(ParseCommandLine, FlagOneEditAway) {
    const std::pair<const char*, const char*> cases[] = {
        {"-nolop", "-noloop"},       // one byte removed
        {"-nolooop", "-noloop"},     // one added
        {"-noloap", "-noloop"},      // one replaced
        {"noloop", "-noloop"},       // the hyphen missing
        {"--noloop", "-noloop"},     // one hyphen too many
        {"-noloopx", "-noloop"},     // at the end
        {"xnoloop", "-noloop"},      // the first byte replaced
        {"-noloop", ""},             // a flag itself is no edit away
        {"-nloo", ""},               // two edits
        {"-NOLOOP", ""},
        {"", ""},
        {"-", ""},
        {"-nocompression", ""},      // three added
        {"-nopreload ", "-nopreload"},
        {"-paralell", "-parallel"},  // two neighbouring bytes swapped are one edit
        {"-apralell", ""},           // two swaps
        {"-fsp", "-fps=N"},          // a value flag's name without its value
        {"-fsp=12", "-fps=12"},      // a value flag keeps its value
        {"-strat=1:02", "-start=1:02"},
        {"-duraton=2", "-duration=2"},
        {"-fps=12", ""},             // a value flag itself
        {"-fpx=12x", "-fps=12x"},    // the value is not looked at
        {"=12", ""},
    };
    for (const auto& [word, suggestion] : cases) {
        SCOPED_TRACE(word);
        // The function returns a std::string, so this compares the characters and not two
        // pointers.
        EXPECT_EQ(flag_one_edit_away(word), suggestion);
    }
}

// --studio as the first word is the studio's, whatever follows; anywhere
// else it is a word like any other.
TEST(ParseCommandLine, StudioIsTheFirstWordOnly) {
    // These rows carry the program's name themselves and bypass parse. The first has only two
    // entries, which shows that the studio word is looked for before the line is judged too short.
    const std::vector<std::vector<const char*>> studio = {
        {"reelpack", "--studio"}, {"reelpack", "--studio", "anim.gif"}, {"reelpack", "--studio", "-sg", "x", "-fit"}};
    // No label is set here; the number of words, printed on failure, tells the rows apart because
    // they have 2, 3 and 5.
    for (const auto& words : studio)
        EXPECT_EQ(parse_command_line(static_cast<int>(words.size()), words.data()).verdict,
                  command_line_verdict::studio)
            << words.size();
    // At position 3 the word is looked up among the flags, found in neither table and listed as
    // unknown, while the line itself stays accepted.
    const char* later[] = {"reelpack", "-sg", "anim.gif", "--studio"};
    const parsed_command_line parsed = parse_command_line(4, later);
    EXPECT_EQ(parsed.verdict, command_line_verdict::accepted);
    ASSERT_EQ(parsed.unknown_words.size(), 1u);
    // At position 2 it is taken as the source, and the line fails because "anim.gif" is no input
    // type.
    const char* second[] = {"reelpack", "anim.gif", "--studio"};
    EXPECT_EQ(parse_command_line(3, second).verdict, command_line_verdict::second_usage);
}

}  // namespace
}  // namespace reelpack
