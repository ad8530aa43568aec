/*
 * Table-driven tests of the --size parser and of the match from byte count to geometry. The second
 * test follows the path a caller takes: build the candidates, look up the byte count, then index
 * the same list with the position found.
 */
#include "inspect/frame_geometry.h"

#include <gtest/gtest.h>

namespace {

using namespace reelinspect;

// The long row of nines would wrap a 32-bit sum, so it passes only if the length is limited before
// the digits are added up. Most other rejected rows differ from a good size by a single character.
TEST(FrameSize, ParsedStrictly) {
    struct size_case {
        const char* text;
        bool ok;
        std::uint32_t w, h;
    };
    const size_case cases[] = {
        {"640x360", true, 640, 360},
        {"1x1", true, 1, 1},
        {"65535x65535", true, 65535, 65535},
        {"960x544", true, 960, 544},
        {"65536x1", false, 0, 0},
        {"99999999999999999999x1", false, 0, 0},
        {"0x10", false, 0, 0},
        {"10x0", false, 0, 0},
        {"010x10", false, 0, 0},
        {"+10x10", false, 0, 0},
        {"-10x10", false, 0, 0},
        {" 10x10", false, 0, 0},
        {"10x10 ", false, 0, 0},
        {"10X10", false, 0, 0},
        {"10x10x10", false, 0, 0},
        {"10x", false, 0, 0},
        {"x10", false, 0, 0},
        {"", false, 0, 0},
        {"10*10", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto size = parse_frame_size(c.text);
        ASSERT_EQ(size.has_value(), c.ok);
        // A rejected text has no size to read; the ASSERT above has already ended the test if one
        // that should parse did not.
        if (c.ok) {
            EXPECT_EQ(size->width, c.w);
            EXPECT_EQ(size->height, c.h);
        }
    }
}

TEST(FrameGeometry, DetectedFromTheUnpackedSize) {
    struct detect_case {
        std::uint64_t bytes;
        std::optional<frame_size> option;
        const char* described;  // nullptr: no geometry
        bool screen;
    };
    // The screen products fit an int, the largest being 960 * 544 * 8 = 4177920; the last row does
    // not, so its first factor is 64-bit.
    const detect_case cases[] = {
        {960 * 544 * 4, std::nullopt, "960x544", true},
        {960 * 128 * 4, std::nullopt, "960x128", true},
        {960 * 544 * 8, std::nullopt, "960x544 16-bit, or two 8-bit frames' worth", false},
        {960 * 128 * 8, std::nullopt, "960x128 16-bit, or two 8-bit frames' worth", false},
        {960 * 544 * 4 + 1, std::nullopt, nullptr, false},
        {0, std::nullopt, nullptr, false},
        {100 * 60 * 4, std::nullopt, nullptr, false},
        {100 * 60 * 4, frame_size{100, 60}, "100x60", false},
        {100 * 60 * 8, frame_size{100, 60}, "100x60 16-bit, or two 8-bit frames' worth", false},
        // --size is tried first: 960x1088 at 4 bytes is as long as 960x544 at 8.
        {960 * 544 * 8, frame_size{960, 1088}, "960x1088", false},
        // and the screen sizes still count when --size does not fit.
        {960 * 544 * 4, frame_size{100, 60}, "960x544", true},
        {std::uint64_t{65535} * 65535 * 8, frame_size{65535, 65535}, "65535x65535 16-bit, or two 8-bit frames' worth",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<frame_geometry> candidates = geometry_candidates(c.option);
        auto found = find_geometry(c.bytes, candidates);
        // Ending the test on a mismatch also keeps a null described out of the string comparison
        // below.
        ASSERT_EQ(found.has_value(), c.described != nullptr);
        std::optional<frame_geometry> g;
        if (found) g = candidates[*found];
        if (g) {
            EXPECT_EQ(g->describe(), c.described);
            EXPECT_EQ(g->byte_count(), c.bytes);
            EXPECT_EQ(g->sample_depth(), g->bytes_per_pixel == 8 ? 16u : 8u);
        }
        // The option plays no part in this answer: 960x544 at 4 bytes stays a screen frame with
        // --size 100x60, and 100x60 is none even when the option names it.
        EXPECT_EQ(is_screen_frame(c.bytes), c.screen);
    }
}

}  // namespace
