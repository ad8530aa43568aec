#include "sources/still_image_count.h"

#include <gtest/gtest.h>

#include "console/messages.h"
#include "support/fixture_programs.h"
#include "support/scratch_files.h"

namespace reelpack {
namespace {

// The scratch files and the fixtures that convert makes.
using namespace unit_test;

// A little-endian TIFF of directories that each hold one entry; next[i] is
// the offset that directory i names as the next one (0 ends the chain).
std::string tiff_chain(const std::vector<std::uint32_t>& next) {
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xff);
        return s;
    };
    std::string file = "II*" + std::string(1, '\0') + le(8, 4);
    for (std::uint32_t n : next) file += le(1, 2) + le(0x100, 2) + le(3, 2) + le(1, 4) + le(8, 4) + le(n, 4);
    return file;  // each directory is 18 bytes, the first at 8
}

TEST(StillImageCount, CountsTheImagesOfGifsIconsAndTiffs) {
    struct count_case {
        const char* what;
        std::vector<std::string> make;  // convert's arguments before the file name
        const char* name;
        std::int64_t images;
    };
    const count_case cases[] = {
        {"a two-page TIFF", {"-size", "8x6", "xc:red", "xc:blue"}, "pages.tif", 2},
        {"a three-page big-endian TIFF", {"-size", "8x6", "xc:red", "xc:blue", "xc:lime", "-endian", "MSB"},
         "pages.tif", 3},
        {"a one-page TIFF", {"-size", "8x6", "xc:red"}, "page.tif", 1},
        {"an icon of two sizes", {"-size", "32x32", "xc:red", "(", "-size", "16x16", "xc:blue", ")"}, "two.ico", 2},
        {"an icon of one size", {"-size", "16x16", "xc:red"}, "one.ico", 1},
        {"a GIF of three frames", {"-size", "8x6", "xc:red", "xc:blue", "xc:lime"}, "anim.gif", 3},
        {"a GIF of one frame", {"-size", "8x6", "xc:red"}, "one.gif", 1},
        {"a PNG", {"-size", "8x6", "xc:red"}, "pic.png", 1},
        // A true-colour TGA begins as a cursor does: 00 00 02 00.
        {"a TGA", {"-size", "8x6", "xc:red"}, "pic.tga", 1},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::vector<std::string> args = c.make;
        args.push_back(c.name);
        convert_by_hand(dir.path, args);
        EXPECT_EQ(still_image_count((dir / c.name).string()), c.images);
    }
}

TEST(StillImageCount, BrokenOrLoopingStructuresCountAsOneOrStopAtTheLimit) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "32x32", "xc:red", "(", "-size", "16x16", "xc:blue", ")", "two.ico"});
    const std::string icon = read_file(dir / "two.ico");
    struct broken_case {
        const char* what;
        std::string bytes;
        std::int64_t images;
    };
    const broken_case cases[] = {
        {"an icon cut inside its directory", icon.substr(0, 20), 1},
        {"an icon whose second picture is cut off", icon.substr(0, icon.size() - 100), 1},
        {"a TIFF chain of two", tiff_chain({26, 0}), 2},
        {"a TIFF whose second directory is past the end", tiff_chain({5000}), 1},
        {"a TIFF whose next directory points at itself", tiff_chain({8}), 1},
        {"a TIFF whose chain loops back", tiff_chain({26, 44, 8}), 3},
        {"a TIFF header alone", tiff_chain({}), 1},
        {"an empty file", "", 1},
        {"a GIF header alone", "GIF89a", 1},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "still", c.bytes);
        EXPECT_EQ(still_image_count((dir / "still").string()), c.images);
    }
    // A chain longer than the limit is counted to the limit.
    std::vector<std::uint32_t> chain;
    for (std::uint32_t i = 1; i <= tiff_directory_limit + 10; ++i) chain.push_back(8 + 18 * i);
    chain.back() = 0;
    write_file(dir / "long.tif", tiff_chain(chain));
    EXPECT_EQ(still_image_count((dir / "long.tif").string()), tiff_directory_limit);
    // A name that is not there is no count.
    EXPECT_EQ(still_image_count((dir / "missing.tif").string()), 1);
}

}  // namespace
}  // namespace reelpack
