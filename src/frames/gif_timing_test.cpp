/*
 * Checks the GIF delay reader and the warning built from its result. The reading tests put a GIF
 * in a scratch directory, made by convert or from literal bytes, pass its path to read_gif_delays
 * and compare the frame count and the extreme delays, in hundredths of a second. The last test
 * hands ready-made ranges to uneven_delay_warning and needs no file.
 */
#include "frames/gif_timing.h"

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace reelpack {
namespace {

using e2e::convert_by_hand;
using e2e::read_file;
using e2e::scratch_dir;
using e2e::write_file;

TEST(GifTiming, ReadsTheShortestAndLongestDelayOfEveryFrame) {
    struct delay_case {
        const char* what;
        std::vector<std::string> frames;  // convert's arguments for the frames
        std::int64_t count;
        int shortest, longest;
    };
    // A -delay holds for the images after it until the next -delay, so the second case gives 10,
    // 10 and 200. The third has its minimum in the middle, where looking only at the first and
    // last frames would miss it.
    const delay_case cases[] = {
        {"even", {"-delay", "8", "xc:red", "xc:blue", "xc:lime"}, 3, 8, 8},
        {"a long last frame", {"-delay", "10", "xc:red", "xc:blue", "-delay", "200", "xc:lime"}, 3, 10, 200},
        {"a short middle frame", {"-delay", "50", "xc:red", "-delay", "3", "xc:blue", "-delay", "50", "xc:lime"}, 3, 3,
         50},
        {"one frame", {"-delay", "40", "xc:red"}, 1, 40, 40},
    };
    for (const delay_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::vector<std::string> args = {"-size", "6x4"};
        args.insert(args.end(), c.frames.begin(), c.frames.end());
        args.insert(args.end(), {"-loop", "0", "anim.gif"});
        convert_by_hand(dir.path, args);
        std::optional<gif_delay_range> delays = read_gif_delays((dir / "anim.gif").string());
        ASSERT_TRUE(delays);
        EXPECT_EQ(delays->frames, c.count);
        EXPECT_EQ(delays->shortest, c.shortest);
        EXPECT_EQ(delays->longest, c.longest);
    }
}

TEST(GifTiming, ReadsAGifOfManyPiecesToItsEnd) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "300x300", "-delay", "6", "plasma:", "-delay", "5", "plasma:", "-delay", "7",
                               "plasma:", "-delay", "6", "plasma:", "big.gif"});
    // The reader's callback refills its buffer with at most 64 KiB, so more than 196608 bytes
    // takes at least four refills.
    ASSERT_GT(read_file(dir / "big.gif").size(), 3u * 64u * 1024u);
    std::optional<gif_delay_range> delays = read_gif_delays((dir / "big.gif").string());
    ASSERT_TRUE(delays);
    EXPECT_EQ(delays->frames, 4);
    EXPECT_EQ(delays->shortest, 5);
    EXPECT_EQ(delays->longest, 7);
}

// With no control extension the pending delay is still 0 when the image is counted, so the range
// is 0 to 0. The explicit length of 35 is needed because the bytes contain zeros, and the string
// would otherwise end at the first.
TEST(GifTiming, AFrameWithoutControlExtensionCountsAsNoDelay) {
    // The smallest GIF: a 1x1 image and no extension at all.
    const std::string bare("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                           ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                           35);
    scratch_dir dir;
    write_file(dir / "bare.gif", bare);
    std::optional<gif_delay_range> delays = read_gif_delays((dir / "bare.gif").string());
    ASSERT_TRUE(delays);
    EXPECT_EQ(delays->frames, 1);
    EXPECT_EQ(delays->shortest, 0);
    EXPECT_EQ(delays->longest, 0);
}

TEST(GifTiming, WhatIsNoReadableGifGivesNothingAndACutGifWhatItHolds) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "30x20", "-delay", "10", "xc:red", "-delay", "200", "plasma:", "-delay", "7",
                               "xc:blue", "anim.gif"});
    const std::string whole = read_file(dir / "anim.gif");
    write_file(dir / "text.gif", "this is no GIF at all");
    write_file(dir / "header.gif", whole.substr(0, 13));
    write_file(dir / "empty.gif", "");
    for (const char* name : {"text.gif", "header.gif", "empty.gif", "missing.gif", "."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_gif_delays((dir / name).string()));
    }
    // Cut inside the last frame's data (before its end block and the
    // trailer): the frames before it count.
    write_file(dir / "cut.gif", whole.substr(0, whole.size() - 4));
    // The cut takes the trailer, the end block and two data bytes, so the third frame's block
    // chain fails and the frame is not counted. Its delay of 7 would otherwise be the shortest
    // instead of 10.
    std::optional<gif_delay_range> delays = read_gif_delays((dir / "cut.gif").string());
    ASSERT_TRUE(delays);
    EXPECT_EQ(delays->frames, 2);
    EXPECT_EQ(delays->shortest, 10);
    EXPECT_EQ(delays->longest, 200);
}

TEST(GifTiming, TheWarningNamesTheShortestAndLongestDelay) {
    EXPECT_EQ(uneven_delay_warning("a.gif", gif_delay_range{3, 10, 200}),
              "a.gif: its frames are shown for different times, from 0.10 s to 2.00 s; the image holds no frame "
              "times, so the console shows every frame for the same time");
    // 1234 hundredths split into 12, 3 and 4, giving "12.34"; zero digits are kept, so 0 reads
    // "0.00".
    EXPECT_NE(uneven_delay_warning("a.gif", gif_delay_range{2, 0, 1234}).find("from 0.00 s to 12.34 s"),
              std::string::npos);
    EXPECT_EQ(uneven_delay_warning("a.gif", gif_delay_range{5, 8, 8}), "");
    EXPECT_EQ(uneven_delay_warning("a.gif", std::nullopt), "");
}

}  // namespace
}  // namespace reelpack
