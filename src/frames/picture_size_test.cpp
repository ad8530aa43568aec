/*
 * Checks read_picture_size against pictures that convert writes and against broken bytes. The
 * first test makes one picture per case, tags it where the case asks, and compares both sides with
 * what the reader returns. The second puts each set of bytes into the same scratch file and
 * expects no size.
 */
#include "frames/picture_size.h"

#include <gtest/gtest.h>

#include "testing/fixture_programs.h"
#include "testing/scratch_files.h"
#include "testing/fixture_programs.h"

namespace reelpack {
namespace {

// The scratch files and the fixtures that convert makes.
using namespace unit_test;

TEST(PictureSize, ReadsPngGifAndJpegHeadersAsTheConverterTurnsThem) {
    struct size_case {
        const char* name;
        int orientation;  // 0: no EXIF tag
        std::uint32_t width, height;
    };
    // Orientations 6 and 8 turn the picture a quarter, so 200x100 reads as 100x200; 3 is a half
    // turn and keeps the sides.
    const size_case cases[] = {
        {"pic.png", 0, 200, 100}, {"pic.gif", 0, 200, 100}, {"pic.jpg", 0, 200, 100},
        {"up.jpg", 1, 200, 100},  {"turned.jpg", 6, 100, 200}, {"left.jpg", 8, 100, 200},
        {"flipped.jpg", 3, 200, 100},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        convert_by_hand(dir.path, {"-size", "200x100", "xc:red", c.name});
        if (c.orientation != 0) unit_test::tag_orientation(dir.path, c.name, c.orientation);
        std::optional<picture_size> size = read_picture_size((dir / c.name).string());
        // Ends the test when there is no size, since the lines below dereference the optional.
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

TEST(PictureSize, OtherFormatsAndBrokenHeadersHaveNoSize) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "20x10", "xc:red", "pic.jpg"});
    const std::string jpeg = read_file(dir / "pic.jpg");
    convert_by_hand(dir.path, {"-size", "20x10", "xc:red", "pic.bmp"});
    // The explicit lengths keep the zero bytes, at which a plain literal would end: 24 is 8 of
    // signature, 8 of chunk length and type, 8 of width and height.
    const std::string cases[] = {
        read_file(dir / "pic.bmp"),
        "",
        "\x89PNG\r\n\x1a\n",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x05", 24),  // a width of 0
        "GIF89a\x05",
        jpeg.substr(0, 20),  // cut before the frame header
        std::string("\xff\xd8\xff\xe0\0\x01", 6),  // a segment length shorter than its field
    };
    for (const std::string& bytes : cases) {
        write_file(dir / "x", bytes);
        EXPECT_FALSE(read_picture_size((dir / "x").string())) << bytes.size() << " bytes";
    }
    EXPECT_FALSE(read_picture_size((dir / "missing.png").string()));
}

}  // namespace
}  // namespace reelpack
