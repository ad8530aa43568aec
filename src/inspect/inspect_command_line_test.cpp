/*
 * Feeds argument lists to the parser and checks the verdict, the options and the exact wording of
 * each refusal. The parse helper supplies the program name, so the tests list only what a user
 * would type after it. Accepted lines, refused lines and the usage text have a test each.
 */
#include "inspect/inspect_command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace reelinspect;

// The parser starts at argv[1], so a name has to fill argv[0]. The list is taken by value, which
// keeps the insertion away from the caller's copy.
parsed_inspect_command_line parse(std::vector<const char*> args) {
    args.insert(args.begin(), "reelinspect");
    return parse_inspect_command_line(static_cast<int>(args.size()), args.data());
}

TEST(InspectCommandLine, AcceptedLines) {
    auto p = parse({"boot_animation.img"});
    ASSERT_EQ(p.verdict, inspect_command_line_verdict::run);
    EXPECT_EQ(p.options.image, "boot_animation.img");
    EXPECT_FALSE(p.options.extract_dir);
    EXPECT_FALSE(p.options.preview_file);
    EXPECT_FALSE(p.options.player_file);
    EXPECT_FALSE(p.options.size);

    // The image stands between options here, to show that it need not come first or last.
    p = parse({"--extract", "out", "img", "--preview", "p.png", "--size", "320x200", "--player", "play.html"});
    // The verdict is asserted before the optionals are dereferenced, and a failure prints the
    // parser's own error.
    ASSERT_EQ(p.verdict, inspect_command_line_verdict::run) << p.error;
    EXPECT_EQ(p.options.image, "img");
    EXPECT_EQ(*p.options.extract_dir, "out");
    EXPECT_EQ(*p.options.preview_file, "p.png");
    EXPECT_EQ(*p.options.player_file, "play.html");
    EXPECT_EQ(p.options.size->width, 320u);
    EXPECT_EQ(p.options.size->height, 200u);

    // After "--" every argument is the image, options or not; a value may
    // itself look like an option.
    p = parse({"--extract", "--help", "--", "-odd name"});
    ASSERT_EQ(p.verdict, inspect_command_line_verdict::run) << p.error;
    EXPECT_EQ(p.options.image, "-odd name");
    EXPECT_EQ(*p.options.extract_dir, "--help");

    // A single "-" is an ordinary image name, not an unknown option.
    p = parse({"-"});
    ASSERT_EQ(p.verdict, inspect_command_line_verdict::run);
    EXPECT_EQ(p.options.image, "-");

    // The parse stops at --help, so the unknown word after it is never reached.
    EXPECT_EQ(parse({"img", "--help", "--bogus"}).verdict, inspect_command_line_verdict::help);

    // --all goes with --preview, before or after it.
    EXPECT_FALSE(parse({"img", "--preview", "p.png"}).options.all_frames);
    for (std::vector<const char*> args :
         {std::vector<const char*>{"--all", "img", "--preview", "p.png"}, {"img", "--preview", "p.gif", "--all"}}) {
        p = parse(args);
        ASSERT_EQ(p.verdict, inspect_command_line_verdict::run) << p.error;
        EXPECT_TRUE(p.options.all_frames);
    }
    // Both words after "--" count as images, so the complaint is about two images, not about --all
    // or a missing value.
    p = parse({"--", "--all", "--preview"});
    ASSERT_EQ(p.verdict, inspect_command_line_verdict::usage_error);
    EXPECT_EQ(p.error, "more than one image is named (\"--all\" and \"--preview\")");
}

TEST(InspectCommandLine, RefusedLinesSayWhy) {
    struct refusal {
        std::vector<const char*> args;
        const char* error;
    };
    // Each line breaks one rule, and the whole message is compared, quotes included. In "a -- b"
    // the separator is not counted as an image. "640X360" fails because of its capital X, and the
    // limit of 65535 in that message comes from max_frame_side.
    const refusal cases[] = {
        {{}, "no image is named"},
        {{"--extract", "out"}, "no image is named"},
        {{"a", "b"}, "more than one image is named (\"a\" and \"b\")"},
        {{"a", "--", "b"}, "more than one image is named (\"a\" and \"b\")"},
        {{"-x", "img"}, "unknown option \"-x\""},
        {{"img", "--extract"}, "--extract needs a value"},
        {{"img", "--extract", ""}, "--extract needs a value that is not empty"},
        {{"img", "--preview", "a.gif", "--preview", "b.gif"}, "--preview is given twice"},
        {{"img", "--extract", "a", "--extract", "b"}, "--extract is given twice"},
        {{"img", "--size", "1x1", "--size", "2x2"}, "--size is given twice"},
        {{"img", "--player", "a.html", "--player", "b.html"}, "--player is given twice"},
        {{"img", "--player"}, "--player needs a value"},
        {{"img", "--player", ""}, "--player needs a value that is not empty"},
        {{"img", "--all", "--player", "a.html"}, "--all goes with --preview, which is not given"},
        {{"img", "--size", "640X360"}, "--size takes WIDTHxHEIGHT, each 1 to 65535, such as 640x360, not \"640X360\""},
        {{"img", "--size"}, "--size needs a value"},
        {{""}, "the image name is empty"},
        {{"img", "--all"}, "--all goes with --preview, which is not given"},
        {{"img", "--all", "--extract", "out"}, "--all goes with --preview, which is not given"},
        {{"img", "--all", "--preview", "p.png", "--all"}, "--all is given twice"},
    };
    for (const auto& c : cases) {
        // The expected error serves as the label, so a failure shows which line it belongs to.
        SCOPED_TRACE(c.error);
        auto p = parse(c.args);
        EXPECT_EQ(p.verdict, inspect_command_line_verdict::usage_error);
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(InspectCommandLine, UsageTextNamesEveryOptionAndExitStatus) {
    const std::string usage = inspect_usage_text;
    // The exit statuses are searched with the blanks around them, since a bare "0" or "1" would
    // also be found inside numbers such as 1000.
    for (const char* part : {"usage: reelinspect [options] IMAGE", "--extract DIR", "--preview FILE", "--player FILE", "--size WxH",
                             "--all", "--help", "  0  ", "  1  ", "  2  the command line is wrong"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

}  // namespace
