#include "sources/picture_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_programs.h"
#include "support/scratch_files.h"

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
    const size_case cases[] = {
        {"pic.png", 0, 200, 100}, {"pic.gif", 0, 200, 100}, {"pic.jpg", 0, 200, 100},
        {"up.jpg", 1, 200, 100},  {"turned.jpg", 6, 100, 200}, {"left.jpg", 8, 100, 200},
        {"flipped.jpg", 3, 200, 100}, {"mirrored.jpg", 2, 200, 100}, {"mirrored-down.jpg", 4, 200, 100},
        {"transposed.jpg", 5, 100, 200}, {"transversed.jpg", 7, 100, 200},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        convert_by_hand(dir.path, {"-size", "200x100", "xc:red", c.name});
        if (c.orientation != 0) unit_test::tag_orientation(dir.path, c.name, c.orientation);
        std::optional<picture_size> size = read_picture_size((dir / c.name).string());
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

// The segments of a JPEG before its scan: each marker with its bytes.
std::vector<std::string> segments_before_scan(const std::string& jpeg, std::string& rest) {
    std::vector<std::string> segments;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at + 1]) != 0xda) {
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) * 256u + static_cast<unsigned char>(jpeg[at + 3]);
        segments.push_back(jpeg.substr(at, 2 + length));
        at += 2 + length;
    }
    rest = jpeg.substr(at);
    return segments;
}

// A JPEG may hold its Huffman tables (DHT, marker C4, one of the C0 to CF
// markers that are no frame header) before its frame header; its size is
// still the frame header's. The reordered file is checked to be one that
// ImageMagick decodes, at that size.
TEST(PictureSize, HuffmanTablesBeforeTheFrameHeaderAreNotTakenForIt) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "200x100", "xc:red", "pic.jpg"});
    std::string rest;
    std::vector<std::string> segments = segments_before_scan(read_file(dir / "pic.jpg"), rest);
    std::string tables, others;
    for (const std::string& segment : segments)
        (static_cast<unsigned char>(segment[1]) == 0xc4 ? tables : others) += segment;
    ASSERT_FALSE(tables.empty()) << "convert wrote no Huffman table";
    const std::size_t frame_header = others.find("\xff\xc0");
    ASSERT_NE(frame_header, std::string::npos) << "convert wrote no baseline frame header";
    const std::string reordered =
        std::string("\xff\xd8", 2) + others.substr(0, frame_header) + tables + others.substr(frame_header) + rest;
    write_file(dir / "tables-first.jpg", reordered);
    ASSERT_LT(reordered.find("\xff\xc4"), reordered.find("\xff\xc0"));
    convert_by_hand(dir.path, {"tables-first.jpg", "decoded.png"});
    for (const char* name : {"tables-first.jpg", "decoded.png"}) {
        SCOPED_TRACE(name);
        std::optional<picture_size> size = read_picture_size((dir / name).string());
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 200u);
        EXPECT_EQ(size->height, 100u);
    }
}

TEST(PictureSize, OtherFormatsAndBrokenHeadersHaveNoSize) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "20x10", "xc:red", "pic.jpg"});
    const std::string jpeg = read_file(dir / "pic.jpg");
    convert_by_hand(dir.path, {"-size", "20x10", "xc:red", "pic.bmp"});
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
