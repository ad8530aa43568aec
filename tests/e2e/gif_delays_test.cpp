// End-to-end: a GIF whose frames play for different times gets one
// warning, read in-process, once the run has succeeded; the program runs
// stay those of any GIF run.
#include <gtest/gtest.h>

#include <map>

#include "support/e2e.h"
#include "support/hand_made.h"

namespace {

using namespace e2e;

using calls = std::vector<std::vector<std::string>>;

const std::string warning_for(const std::string& gif, const std::string& from, const std::string& to) {
    return "reelpack: warning: \"" + gif + "\": its frames are shown for different times, from " + from + " to " + to +
           "; the image holds no frame times, so the console shows every frame for the same time\n";
}

TEST(GifDelays, UnevenDelaysGiveOneWarningAndEvenOnesNone) {
    struct delay_case {
        const char* type;
        std::vector<std::string> frames;  // convert's arguments for the GIF's frames
        std::string err;
    };
    const std::string warning = warning_for("anim.gif", "0.10 s", "2.00 s");
    // At their own size, the frames of 12x8 pixels get the warning about
    // frames that the console cannot show as meant too, once the image is
    // written.
    const std::string own_size = odd_frames_warning(3, 3, "frame_0.rgba", "anim.gif", 12 * 8 * 4);
    const delay_case cases[] = {
        {"-sg", {"-delay", "10", "xc:red", "xc:lime", "-delay", "200", "xc:blue"}, warning},
        {"-g", {"-delay", "200", "xc:red", "-delay", "10", "xc:lime", "-delay", "200", "xc:blue"}, warning + own_size},
        {"-lg", {"-delay", "10", "xc:red", "xc:lime", "xc:blue"}, ""},
        {"-g", {"-delay", "0", "xc:red", "xc:lime", "xc:blue"}, own_size},
        // Browsers play 0 and 1 hundredth as 10.
        {"-sg", {"-delay", "0", "xc:red", "-delay", "1", "xc:lime", "-delay", "10", "xc:blue"}, ""},
        {"-sg", {"-delay", "1", "xc:red", "-delay", "2", "xc:lime", "-delay", "1", "xc:blue"},
         warning_for("anim.gif", "0.02 s", "0.10 s")},
    };
    for (const delay_case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.frames[1] + " " + c.frames[4]);
        logged_tools f;
        std::vector<std::string> args = {"-size", "12x8"};
        args.insert(args.end(), c.frames.begin(), c.frames.end());
        args.insert(args.end(), {"-loop", "0", "anim.gif"});
        convert_by_hand(f.dir.path, args);
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({c.type, "anim.gif"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.rfind("extracting...\nwait ( anim.gif )\n...done\nconverting...\n", 0), 0u) << r.out;
        // The same program runs as for any GIF: the split and three conversions.
        calls logged = read_call_log(f.log, "convert");
        ASSERT_EQ(logged.size(), 4u);
        EXPECT_EQ(logged[0],
                  (std::vector<std::string>{"anim.gif", "-coalesce", "-background", "black", "-alpha", "background",
                                            "frame.png"}));
        EXPECT_EQ(read_call_log(f.log, "gzip").size(), 3u);
        image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
        EXPECT_EQ(image.records.size(), 3u);
        snapshot after = take_snapshot(f.dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
}

// GIFs built byte by byte, which ImageMagick reads but does not write:
// frames without a timing block, a stray byte between two frames (which
// ImageMagick passes over), a GIF cut short after a frame (ImageMagick packs
// the frames before the cut). The warning covers the frames that the image
// holds.
TEST(GifDelays, TheWarningCoversTheFramesPackedFromGifsMadeByHand) {
    using hand_made::gif_pieces;
    using hand_made::joined;
    struct made_case {
        const char* what;
        std::string bytes;
        std::size_t records;
        std::string err;
    };
    std::vector<std::string> stray = gif_pieces({10, 10, 200});
    stray.insert(stray.begin() + 5, "\x07");
    std::vector<std::string> cut = gif_pieces({10, 200, 10});
    cut.resize(5);  // the header and the first two frames
    const made_case cases[] = {
        {"a timing block only before the first frame", joined(gif_pieces({10, std::nullopt, std::nullopt})), 3, ""},
        {"a first delay that does not carry over", joined(gif_pieces({30, std::nullopt, std::nullopt})), 3,
         warning_for("made.gif", "0.10 s", "0.30 s")},
        {"a stray byte before the third frame", joined(stray), 3, warning_for("made.gif", "0.10 s", "2.00 s")},
        {"cut after the second frame", joined(cut), 2, warning_for("made.gif", "0.10 s", "2.00 s")},
    };
    for (const made_case& c : cases) {
        SCOPED_TRACE(c.what);
        logged_tools f;
        write_file(f.dir / "made.gif", c.bytes);
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({"-sg", "made.gif"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
        EXPECT_TRUE(image.well_formed);
        EXPECT_EQ(image.records.size(), c.records);
        EXPECT_EQ(read_call_log(f.log, "convert").size(), 1 + c.records);
        snapshot after = take_snapshot(f.dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
}

// A run that fails says only what failed: the delay warning, held until
// the image is written, is never printed, at whichever stage the run fails.
TEST(GifDelays, AFailedRunGivesNoDelayWarning) {
    struct failing_case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string message;
    };
    const failing_case cases[] = {
        {"the second conversion fails", {{"FAKE_CONVERT_FAIL", "frame_1.rgba"}},
         "fake convert: failing on purpose\nreelpack: convert failed on \"frame-1.png\" (exit status 7)\n"},
        {"the last compression fails", {{"FAKE_GZIP_FAIL", "frame_2.rgba"}},
         "fake gzip: failing on purpose\nreelpack: gzip failed on \"frame_2.rgba\" (exit status 7)\n"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        logged_tools f;
        convert_by_hand(f.dir.path, {"-size", "12x8", "-delay", "10", "xc:red", "-delay", "200", "xc:lime", "-delay",
                                     "10", "xc:blue", "anim.gif"});
        write_file(f.dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({"-sg", "anim.gif"}, c.env);
        EXPECT_EQ(r.status, 1);
        // The fake's own line and the tool's error line, nothing else.
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        EXPECT_EQ(take_snapshot(f.dir.path), before);
    }
    // The same GIF, run through, gets its warning.
    logged_tools f;
    convert_by_hand(f.dir.path, {"-size", "12x8", "-delay", "10", "xc:red", "-delay", "200", "xc:lime", "-delay", "10",
                                 "xc:blue", "anim.gif"});
    run_result r = f.reelpack({"-sg", "anim.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warning_for("anim.gif", "0.10 s", "2.00 s"));
}

}  // namespace
