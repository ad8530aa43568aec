/*
 * Checks how stored GIF delays become the played delays that the rest of the program sees, and how
 * far a damaged file is still read. Each file-based test writes a GIF into a scratch directory,
 * made by convert or joined from hand-made pieces, then reads it back through read_gif or
 * read_gif_delays and compares counts, delays and the reason for stopping. The hand-made pieces
 * are needed where a block must be missing, misplaced or cut at a known byte. The last test reads
 * no file and gives its ranges straight to the warning.
 */
#include "sources/gif_timing.h"

#include <gtest/gtest.h>

#include "support/fixture_programs.h"
#include "support/hand_made.h"
#include "support/scratch_files.h"

namespace reelpack {
namespace {

// The scratch files and the fixtures that convert makes.
using namespace unit_test;

// A -delay given to convert holds for the images after it until the next -delay. So in the second
// case red and blue both get 10 and only lime gets 200, which makes 3 frames from 10 to 200.
TEST(GifTiming, ReadsTheShortestAndLongestDelayOfEveryFrame) {
    struct delay_case {
        const char* what;
        std::vector<std::string> frames;  // convert's arguments for the frames
        std::int64_t count;
        int shortest, longest;
    };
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
        // The size has to come before the xc: images, since convert applies a setting only to the
        // images read after it.
        std::vector<std::string> args = {"-size", "6x4"};
        args.insert(args.end(), c.frames.begin(), c.frames.end());
        args.insert(args.end(), {"-loop", "0", "anim.gif"});
        convert_by_hand(dir.path, args);
        std::optional<gif_delay_range> delays = read_gif_delays((dir / "anim.gif").string());
        // The fatal form of the check ends the test here, because the lines below dereference the
        // optional.
        ASSERT_TRUE(delays);
        EXPECT_EQ(delays->frames, c.count);
        EXPECT_EQ(delays->shortest, c.shortest);
        EXPECT_EQ(delays->longest, c.longest);
    }
}

// The shortest delay is in the second frame and the longest in the third, so a reader that looked
// only at the first or last frame would find 6 for both.
TEST(GifTiming, ReadsAGifOfManyPiecesToItsEnd) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "300x300", "-delay", "6", "plasma:", "-delay", "5", "plasma:", "-delay", "7",
                               "plasma:", "-delay", "6", "plasma:", "big.gif"});
    // Guards the premise of the test: the file must be larger than 196608 bytes, or it would no
    // longer stretch over more than three pieces of 64 KiB. Plasma images are used because flat
    // colours would compress to almost nothing.
    ASSERT_GT(read_file(dir / "big.gif").size(), 3u * 64u * 1024u);
    std::optional<gif_delay_range> delays = read_gif_delays((dir / "big.gif").string());
    ASSERT_TRUE(delays);
    EXPECT_EQ(delays->frames, 4);
    EXPECT_EQ(delays->shortest, 5);
    EXPECT_EQ(delays->longest, 7);
}

// GIFs built byte by byte, for what ImageMagick does not write: frames
// without a timing block, stray bytes, a cut. The delays are those that
// browsers play: 0 and 1 hundredth, and a frame without a block of its
// own, play as 10.
TEST(GifTiming, ReadsDelaysAsTheyArePlayed) {
    using hand_made::gif_pieces;
    using hand_made::joined;
    struct played_case {
        const char* what;
        std::string bytes;
        std::int64_t frames;
        // As played, not as stored: stored delays of 0 and 2 give a shortest of 2 and a longest of
        // 10, because the 0 plays as 10.
        int shortest, longest;
        // What whole() must return. It can be false while stopped is empty, since stray bytes
        // alone are enough to make it false.
        bool whole;
        std::string stopped;
        std::int64_t stray_bytes;
    };
    // Piece 0 is the header, and each frame with a delay adds two pieces, its timing block and its
    // image. Pieces 1 to 4 are therefore the first two frames, and index 5 is where the third
    // frame's timing block begins. The byte 0x07 is none of the three that start a GIF block
    // (0x21, 0x2C and 0x3B).
    std::vector<std::string> middle_stray = gif_pieces({10, 10, 200});
    middle_stray.insert(middle_stray.begin() + 5, "\x07");  // after the second frame's image
    // The last piece is the trailer, so the extra block goes in just before it. Its delay of 200
    // would show up as the longest if it were wrongly counted as a frame's; the expected longest
    // stays 10.
    std::vector<std::string> trailing_block = gif_pieces({10, 10});
    trailing_block.insert(trailing_block.end() - 1, hand_made::gif_timing_block(200));
    // The 200 sits in the middle frame so that the cuts can be told apart: one in the third frame
    // leaves a longest of 200, one in the second leaves only the first frame's 10.
    const std::string three = joined(gif_pieces({10, 200, 10}));
    const std::string ends = "the file ends before the GIF's trailer";
    // The last cut is counted from the front: the header, then the first frame's timing block of 8
    // bytes and its image of 15, then 3 bytes of the second timing block. One frame is then
    // complete. Cutting 1 byte from the end removes just the trailer, so all three frames still
    // count.
    const played_case cases[] = {
        {"a timing block only before the first frame", joined(gif_pieces({10, std::nullopt, std::nullopt})), 3, 10,
         10, true, "", 0},
        {"the first frame's delay does not carry over", joined(gif_pieces({50, std::nullopt, std::nullopt})), 3, 10,
         50, true, "", 0},
        {"no timing block at all", joined(gif_pieces({std::nullopt})), 1, 10, 10, true, "", 0},
        {"delays of 0, 1 and 10 play alike", joined(gif_pieces({0, 1, 10})), 3, 10, 10, true, "", 0},
        {"2 hundredths are 2", joined(gif_pieces({0, 2})), 2, 2, 10, true, "", 0},
        {"a timing block after the last frame describes no frame", joined(trailing_block), 2, 10, 10, true, "", 0},
        // ImageMagick passes over the stray byte and packs all three frames.
        {"a stray byte in the middle", joined(middle_stray), 3, 10, 200, false, "", 1},
        {"no trailer", three.substr(0, three.size() - 1), 3, 10, 200, false, ends, 0},
        {"cut inside the third frame", three.substr(0, three.size() - 4), 2, 10, 200, false, ends, 0},
        {"cut inside the second frame's timing block", three.substr(0, gif_pieces({10, 200, 10})[0].size() + 8 + 15 + 3),
         1, 10, 10, false, ends, 0},
    };
    for (const played_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "made.gif", c.bytes);
        gif_reading reading = read_gif((dir / "made.gif").string(), gif_depth::records);
        EXPECT_TRUE(reading.is_gif);
        // The canvas comes from the header, which every case leaves intact, so it is known even
        // where the reading stops early.
        EXPECT_EQ(reading.width, 1);
        EXPECT_EQ(reading.whole(), c.whole);
        EXPECT_EQ(reading.stopped, c.stopped);
        EXPECT_EQ(reading.stray_bytes, c.stray_bytes);
        // The same file is read again through the played delays, where a missing timing block has
        // become 10; reading.delays above still holds it as nothing.
        std::optional<gif_delay_range> delays = read_gif_delays((dir / "made.gif").string());
        ASSERT_TRUE(delays);
        EXPECT_EQ(delays->frames, c.frames);
        EXPECT_EQ(delays->shortest, c.shortest);
        EXPECT_EQ(delays->longest, c.longest);
        // Pixels decoded, the same GIFs read the same.
        gif_reading decoded = read_gif((dir / "made.gif").string(), gif_depth::pixels);
        // Compares the stored delays one by one, including the frames that have none, so decoding
        // must not change which frames count.
        EXPECT_EQ(decoded.delays, reading.delays);
        EXPECT_EQ(decoded.stopped, reading.stopped);
    }
    // The stray byte's offset is where it was put.
    scratch_dir dir;
    write_file(dir / "stray.gif", joined(middle_stray));
    // Adds up the sizes of pieces 0 to 4, everything that lies before the stray byte at index 5.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 5; ++i) offset += middle_stray[i].size();
    EXPECT_EQ(read_gif((dir / "stray.gif").string(), gif_depth::records).first_stray_offset, offset);
}

// Image data that giflib walks past undecoded but cannot decode, or that
// decodes to colours the palette lacks (ImageMagick fails on both): only
// the read that decodes the pixels finds it.
TEST(GifTiming, DecodedPixelsShowDamageThatTheRecordsHide) {
    struct pixel_case {
        const char* what;
        // Built with an explicit length, because the data ends in a zero byte that a plain C
        // string would drop.
        std::string data;  // the second frame's image data
        std::string stopped;
    };
    const pixel_case cases[] = {
        {"the end code before the pixel", std::string("\x02\x01\x2c\x00", 4),
         "the next frame's image data ends before the frame is complete"},
        {"colour 3 of a palette of 2", std::string("\x02\x02\x5c\x01\x00", 5),
         "the next frame uses colour 3, which its palette of 2 colours lacks"},
    };
    for (const pixel_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> pieces = hand_made::gif_pieces({10, 10, 10});
        // Index 4 is the second frame's image, after the header, the first frame's two pieces and
        // the second's timing block. The frames on either side stay good, so the counts below show
        // where each read stopped.
        pieces[4] = hand_made::gif_image(c.data);
        scratch_dir dir;
        write_file(dir / "made.gif", hand_made::joined(pieces));
        gif_reading records = read_gif((dir / "made.gif").string(), gif_depth::records);
        EXPECT_TRUE(records.whole()) << records.stopped;
        EXPECT_EQ(records.delays.size(), 3u);
        gif_reading pixels = read_gif((dir / "made.gif").string(), gif_depth::pixels);
        EXPECT_FALSE(pixels.whole());
        EXPECT_EQ(pixels.stopped, c.stopped);
        // Only the first frame was complete before the damage. The intact third frame is not
        // counted either, since reading does not go on past a frame that fails.
        EXPECT_EQ(pixels.delays.size(), 1u);
    }
}

TEST(GifTiming, WhatIsNoReadableGifGivesNothingAndACutGifWhatItHolds) {
    // (Made by ImageMagick, which writes a timing block before every frame.)
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "30x20", "-delay", "10", "xc:red", "-delay", "200", "plasma:", "-delay", "7",
                               "xc:blue", "anim.gif"});
    const std::string whole = read_file(dir / "anim.gif");
    write_file(dir / "text.gif", "this is no GIF at all");
    // The first 13 bytes are the GIF signature (6) and the screen descriptor (7) with nothing
    // after them, which the reader still reports as ending inside the header.
    write_file(dir / "header.gif", whole.substr(0, 13));
    write_file(dir / "empty.gif", "");
    // The second text is looked for anywhere in the message, so the message may say more around
    // it. No file is written for missing.gif, and "." names the scratch directory itself.
    const std::pair<const char*, const char*> unread[] = {
        {"text.gif", "it does not start as a GIF does"},
        {"header.gif", "the file ends inside the GIF's header"},
        {"empty.gif", "the file ends inside the GIF's header"},
        {"missing.gif", "No such file or directory"},
        {".", "is a directory"},
    };
    for (const auto& [name, why] : unread) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_gif_delays((dir / name).string()));
        gif_reading reading = read_gif((dir / name).string(), gif_depth::pixels);
        EXPECT_FALSE(reading.is_gif);
        EXPECT_FALSE(reading.whole());
        EXPECT_NE(reading.stopped.find(why), std::string::npos) << reading.stopped;
    }
    // Cut inside the last frame's data (before its end block and the
    // trailer): the frames before it count.
    write_file(dir / "cut.gif", whole.substr(0, whole.size() - 4));
    // The lost third frame had the shortest delay, 7, so a shortest of 10 proves that it was left
    // out.
    std::optional<gif_delay_range> delays = read_gif_delays((dir / "cut.gif").string());
    ASSERT_TRUE(delays);
    EXPECT_EQ(delays->frames, 2);
    EXPECT_EQ(delays->shortest, 10);
    EXPECT_EQ(delays->longest, 200);
}

// The ranges are made by hand, so the warning is tested apart from any reading.
TEST(GifTiming, TheWarningNamesTheShortestAndLongestDelay) {
    EXPECT_EQ(uneven_delay_warning("a.gif", gif_delay_range{3, 10, 200}),
              "\"a.gif\": its frames are shown for different times, from 0.10 s to 2.00 s; the image holds no frame "
              "times, so the console shows every frame for the same time");
    // The warning prints the numbers it is given without turning 0 into 10. 1234 splits into 12
    // whole seconds, 3 tenths and 4 hundredths.
    EXPECT_NE(uneven_delay_warning("a.gif", gif_delay_range{2, 0, 1234}).find("from 0.00 s to 12.34 s"),
              std::string::npos);
    // An even range and no range both give an empty text, which means that there is nothing to
    // warn about.
    EXPECT_EQ(uneven_delay_warning("a.gif", gif_delay_range{5, 8, 8}), "");
    EXPECT_EQ(uneven_delay_warning("a.gif", std::nullopt), "");
}

}  // namespace
}  // namespace reelpack
