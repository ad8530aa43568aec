/*
 * Compares the expansion of frame names with snprintf over many patterns and indices, then pins
 * with fixed strings what that comparison cannot show: which patterns are refused, in what words,
 * and where the length limit falls. Constructing a frame_pattern accepts even a refused pattern
 * such as "%s"; the refusal shows as text from check_frame_pattern, as false from has_conversion
 * and as an exception from expand.
 */
#include "names/frame_pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/run_failure.h"

namespace reelpack {
namespace {

// Gives the expected name. snprintf returns the length of the whole result, which is the length
// stored only while the result fits the 512 bytes, so a pattern added below must be valid and keep
// its width and precision small.
std::string by_snprintf(const std::string& pattern, std::int32_t index) {
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int n = std::snprintf(buffer, sizeof buffer, pattern.c_str(), index);
#pragma GCC diagnostic pop
    return std::string(buffer, static_cast<std::size_t>(n));
}

TEST(ExpandFrameName, AgreesWithSnprintfOverTheWholeGrammar) {
    // Many of these mix flags that override one another: with 7, "%08.3d" gives five spaces and
    // "007", because a precision cancels the zero flag.
    std::vector<std::string> patterns = {
        "frame_%d.png", "img%03d.png", "%i", "%u", "%o", "%x", "%X", "a%%b%dc%%", "%%%d%%", "%5d", "%-5d|",
        "%05d", "%-05d", "%+d", "% d", "%+ d", "% +d", "%#o", "%#x", "%#X", "%#5x", "%#05x", "%#-8o|", "%.0d",
        "%.0x", "%#.0o", "%#.0x", "%.3d", "%8.3d", "%08.3d", "%-8.3x|", "%+.2i", "%+05i", "% 05d", "%0u", "%+u",
        "% x", "%#d", "%00012d", "%-0-0 +#x", "%1.1d", "dir/sub/f%dX.raw", "%d%%", "no conversion"};
    // 7 and 8, 9 and 10, 15 and 16 sit where octal, decimal and hexadecimal gain a digit; 0
    // matters because "%.0d" then prints no digit at all.
    std::vector<std::int32_t> indices = {0, 1, 7, 8, 9, 10, 15, 16, 99, 255, 1000, 65535, 123456789, INT32_MAX};
    for (const auto& pattern : patterns) {
        ASSERT_FALSE(check_frame_pattern(pattern)) << pattern;
        for (std::int32_t n : indices) {
            std::string expected = pattern == "no conversion" ? pattern : by_snprintf(pattern, n);
            EXPECT_EQ(frame_pattern(pattern).expand(n), expected) << pattern << " with " << n;
        }
    }
}

TEST(ExpandFrameName, PercentAndPlainNames) {
    EXPECT_EQ(frame_pattern("anim.gif").expand(5), "anim.gif");
    EXPECT_EQ(frame_pattern("100%%.gif").expand(0), "100%.gif");
    EXPECT_EQ(frame_pattern("anim%d.gif").expand(0), "anim0.gif");
    EXPECT_EQ(frame_pattern("img%03d.png").expand(1000), "img1000.png");
    // Percent signs pair from the left: "a%%%d" is a literal percent and then a conversion, "a%%d"
    // a literal percent and the letter d.
    EXPECT_TRUE(frame_pattern("a%%%d").has_conversion());
    EXPECT_FALSE(frame_pattern("a%%d").has_conversion());
    EXPECT_FALSE(frame_pattern("%s").has_conversion());
    // Refused after a good conversion: no name is formed, so none counts.
    EXPECT_FALSE(frame_pattern("%d%").has_conversion());
    EXPECT_FALSE(frame_pattern("%d%d").has_conversion());
}

TEST(CheckFramePattern, RefusesEveryOtherUseOfThePercentSign) {
    struct refused {
        std::string pattern;
        std::string reason;
    };
    // The last three reach the length limit by a width, by a precision just one over it, and by a
    // twenty-digit width too large for 64 bits, which must still count as too long.
    const refused cases[] = {
        {"f%d%d", "more than one conversion"},
        {"%d_%x", "more than one conversion"},
        {"%s.png", "a %s conversion is not allowed"},
        {"%c", "a %c conversion is not allowed"},
        {"%p", "a %p conversion is not allowed"},
        {"%n", "a %n conversion is not allowed"},
        {"%*d", "width given by an asterisk"},
        {"%.*d", "precision given by an asterisk"},
        {"%ld", "length modifiers are not allowed"},
        {"%hhd", "length modifiers are not allowed"},
        {"%zu", "length modifiers are not allowed"},
        {"%jd", "length modifiers are not allowed"},
        {"frame%", "ends with a lone percent sign"},
        {"%5", "has no conversion letter"},
        {"%f", "unknown conversion letter 'f'"},
        {"%e", "unknown conversion letter 'e'"},
        {"%'d", "unknown conversion letter '''"},
        {"%1$d", "unknown conversion letter '$'"},
        {"%D", "unknown conversion letter 'D'"},
        {"%200d", "longer than 127 bytes"},
        {"%.128d", "longer than 127 bytes"},
        {"%99999999999999999999d", "longer than 127 bytes"},
    };
    for (const refused& c : cases) {
        auto problem = check_frame_pattern(c.pattern);
        ASSERT_TRUE(problem) << c.pattern;
        EXPECT_NE(problem->find("\"" + c.pattern + "\""), std::string::npos) << *problem;
        EXPECT_NE(problem->find(c.reason), std::string::npos) << c.pattern << ": " << *problem;
        EXPECT_THROW(frame_pattern(c.pattern).expand(0), std::invalid_argument);
    }
}

TEST(FramePatternName, RefusesNamesOverTheLimitInsteadOfCuttingThem) {
    // 124 letters and ".gz" make exactly 127 bytes; one more letter makes 128. The limit is on the
    // finished name: 126 letters and "%d" fit with 9 but not with 10.
    std::string stem(124, 'a');
    EXPECT_EQ(frame_pattern(stem).name(0, ".gz").size(), 127u);
    EXPECT_THROW(frame_pattern(stem + "b").name(0, ".gz"), run_failure);
    EXPECT_EQ(frame_pattern(std::string(126, 'a') + "%d").name(9).size(), 127u);
    EXPECT_THROW(frame_pattern(std::string(126, 'a') + "%d").name(10), run_failure);
    EXPECT_EQ(frame_pattern("%0127d").name(0).size(), 127u);
    // A suffix is literal text after the pattern, percent signs included.
    EXPECT_EQ(frame_pattern("f_%d.rgba").with_suffix(".gz").name(12), "f_12.rgba.gz");
    EXPECT_EQ(frame_pattern("100%%_%d").with_suffix("%d").name(3), "100%_3%d");
}

}  // namespace
}  // namespace reelpack
