#include "console/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace reelpack {
namespace {

// reelpack::quoted, named in full: std::quoted would be found for a
// std::string too.
TEST(QuotedText, QuotesNamesAsTheyStand) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"", "\"\""},
        {"anim.gif", "\"anim.gif\""},
        {"a b.gif", "\"a b.gif\""},
        {"say \"hi\"", "\"say \"hi\"\""},
        {std::string("nul\0byte", 8), std::string("\"nul\0byte\"", 10)},
    };
    for (const auto& c : cases) EXPECT_EQ(reelpack::quoted(c.name), c.shown) << c.shown;
}

TEST(QuotedText, PrintableWritesControlBytesAsHex) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"plain text, with blanks", "plain text, with blanks"},
        {"line\nbreak", "line\\x0abreak"},
        {"\r\x1b[K", "\\x0d\\x1b[K"},
        {std::string("\0\x1f\x7f", 3), "\\x00\\x1f\\x7f"},
        // Bytes from 0x80 up are UTF-8 and stay as they are.
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace reelpack
