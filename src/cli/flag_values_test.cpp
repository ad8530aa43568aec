/*
 * Checks the value parsers against tables that pair a text with its expected result, where an
 * empty optional or false means that the text is refused. The tables put accepted values beside
 * near misses, so moving a limit or loosening the syntax fails a row.
 */
#include "cli/flag_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace reelpack {
namespace {

TEST(FlagValues, FrameRates) {
    // 60 and 61 lie on either side of the upper limit. "030" passes while "0010" fails on its
    // length alone, since its value of 10 would be in range.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"1", 1}, {"25", 25}, {"60", 60}, {"030", 30}, {"0", std::nullopt}, {"61", std::nullopt},
        {"", std::nullopt}, {"-5", std::nullopt}, {"+5", std::nullopt}, {"2.5", std::nullopt},
        {"5 ", std::nullopt}, {"0010", std::nullopt}, {"abc", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, rate] : cases) {
        SCOPED_TRACE(text);
        // Comparing optionals covers both outcomes: an empty one equals only another empty one.
        EXPECT_EQ(parse_frame_rate(text), rate);
    }
}

TEST(FlagValues, HoldCounts) {
    // "0000001" has seven characters and is refused by length, before its value of 1 is looked at.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"1", 1},           {"3", 3},           {"100000", 100000}, {"007", 7},
        {"0", std::nullopt}, {"100001", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
        {"-1", std::nullopt}, {"+3", std::nullopt}, {"3 ", std::nullopt}, {"1e3", std::nullopt},
        {"0000001", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_hold_count(text), count);
    }
}

TEST(FlagValues, BackgroundColours) {
    // The refused rows cover a digit too few or too many, a missing '#', a letter past f, and
    // names with a capital, spaces or an added alpha.
    const std::pair<std::string, bool> cases[] = {
        {"#000000", true}, {"#12ab9F", true}, {"black", true},     {"magenta", true},  {"lime", true},
        {"#12345", false}, {"#1234567", false}, {"123456", false}, {"#12345g", false}, {"red;rm", false},
        {"Red", false},    {"gray", false},     {"green", false},  {"", false},        {"#", false},
        {" red", false},   {"red ", false},     {"0x123456", false}, {"red@0.5", false},
    };
    for (const auto& [text, acceptable] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(acceptable_background(text), acceptable);
    }
}

TEST(FlagValues, ClipTimes) {
    // "123:00" fails because only two minute digits are read and a '3' stands where the ':' should
    // be. "1:30:" has two colons, so it is read as 1 hour and 30 minutes with the seconds missing.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"0", 0.0},           {"2.5", 2.5},          {"90", 90.0},         {"1:30", 90.0},
        {"01:30", 90.0},      {"1:02:03", 3723.0},   {"1:02:03.25", 3723.25}, {"100:00:00", 360000.0},
        {"0:5", 5.0},         {"0.040", 0.04},
        {"", std::nullopt},   {".5", std::nullopt},  {"5.", std::nullopt},  {"-1", std::nullopt},
        {"+1", std::nullopt}, {"1e3", std::nullopt}, {"2s", std::nullopt},  {"1:60", std::nullopt},
        {"60:00", std::nullopt}, {"1:2:3:4", std::nullopt}, {"123:00", std::nullopt}, {"1::00", std::nullopt},
        {":30", std::nullopt}, {"1:30:", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"1.2.3", std::nullopt}, {"1234567890", std::nullopt}, {"123456:00:00", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text);
        auto got = parse_clip_time(text);
        // An ASSERT ends the whole test at the first mismatch, so the rows after it are not tried.
        ASSERT_EQ(got.has_value(), seconds.has_value());
        if (got) {
            // The fraction is summed from scaled digits, so the result may differ from the literal
            // in its last bits; this comparison allows for that.
            EXPECT_DOUBLE_EQ(*got, *seconds);
        }
    }
}

}  // namespace
}  // namespace reelpack
