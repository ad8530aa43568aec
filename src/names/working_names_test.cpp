/*
 * Checks the reading of numbered names with a table of accepted and refused names and with the raw
 * frame suffixes, and then the lowering of ASCII letters.
 */
#include "names/working_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace reelpack {
namespace {

TEST(WorkingNames, NumberOfANumberedName) {
    struct number_case {
        std::string name;
        std::optional<std::uint64_t> number;
    };
    // 18446744073709551615 is exactly UINT64_MAX and is reached digit by digit; the 23-digit
    // number saturates to the same value. A lone 0 counts, but 00 has a leading zero.
    const number_case split[] = {
        {"frame-0.png", 0},
        {"frame-7.png", 7},
        {"frame-12.png", 12},
        {"frame-2147483648.png", 2147483648u},
        {"frame-18446744073709551615.png", UINT64_MAX},
        {"frame-99999999999999999999999.png", UINT64_MAX},
        {"frame-.png", std::nullopt},
        {"frame-00.png", std::nullopt},
        {"frame-01.png", std::nullopt},
        {"frame--1.png", std::nullopt},
        {"frame-+1.png", std::nullopt},
        {"frame-1a.png", std::nullopt},
        {"frame-1.png.gz", std::nullopt},
        {"frame-1.PNG", std::nullopt},
        {"Frame-1.png", std::nullopt},
        {"frame_1.png", std::nullopt},
        {"frame-", std::nullopt},
        {"", std::nullopt},
    };
    for (const number_case& c : split) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(working_name_number(c.name, split_frame_prefix, split_frame_suffix), c.number);
    }
    EXPECT_EQ(working_name_number("frame_3.rgba", raw_frame_prefix, raw_frame_suffix), 3u);
    // The whole name must match: ".gz" after the suffix refuses it, and a suffix that includes
    // ".gz" gives 3 again.
    EXPECT_EQ(working_name_number("frame_3.rgba.gz", raw_frame_prefix, raw_frame_suffix), std::nullopt);
    EXPECT_EQ(working_name_number("frame_3.rgba.gz", raw_frame_prefix, ".rgba.gz"), 3u);
}

TEST(WorkingNames, LowerCaseTouchesOnlyAsciiCapitals) {
    EXPECT_EQ(lower_case_name("Frame-3.PNG"), "frame-3.png");
    EXPECT_EQ(lower_case_name(".BOOT_ANIMATION.IMG.X1Y2Z3"), ".boot_animation.img.x1y2z3");
    // The first two bytes are one UTF-8 letter outside ASCII; @, [, ` and { border the letter
    // ranges, so only Z changes.
    EXPECT_EQ(lower_case_name("\xc3\x84@[`{Z"), "\xc3\x84@[`{z");
}

}  // namespace
}  // namespace reelpack
