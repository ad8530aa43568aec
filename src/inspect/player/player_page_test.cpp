/*
 * Tests that the built player page agrees with the constants of the image format and that its
 * build placeholders are filled in. Each test joins the embedded pieces back into one string and
 * searches it for exact text, so a change of spacing or quoting in the page fails a test just as a
 * wrong number does.
 */
#include "inspect/player/player_page.h"

#include <gtest/gtest.h>

#include <string>

#include "image/image_format.h"

namespace {

// The page as reelinspect holds it, both halves joined.
std::string built_page() {
    std::string page;
    // Head and tail are joined with nothing between them, since the image's script elements go
    // there only when a page is written.
    for (std::size_t i = 0; i < reelinspect::player_page_head_pieces; ++i) page += reelinspect::player_page_head[i];
    for (std::size_t i = 0; i < reelinspect::player_page_tail_pieces; ++i) page += reelinspect::player_page_tail[i];
    return page;
}

TEST(PlayerPage, TheScreenComesFromTheImageFormat) {
    const std::string page = built_page();
    const std::string width = std::to_string(reelpack::screen_width);
    const std::string height = std::to_string(reelpack::full_height);
    const std::string lines[] = {
        "<canvas id=\"screen\" width=\"" + width + "\" height=\"" + height + "\"></canvas>",
        "aspect-ratio: " + width + " / " + height + ";",
        "max-width: " + width + "px;",
        "const screenWidth = " + width + ";",
        "const fullHeight = " + height + ";",
        "const stripHeight = " + std::to_string(reelpack::strip_height) + ";",
        "const pixelBytes = " + std::to_string(reelpack::screen_pixel_bytes) + ";",
        "unpacks no record past " + std::to_string(reelpack::screen_frame_bytes) + " bytes",
    };
    // EXPECT, not ASSERT, lets one run list every line that is missing.
    for (const std::string& line : lines) EXPECT_NE(page.find(line), std::string::npos) << line;
}

TEST(PlayerPage, TheHeaderComesFromTheImageFormat) {
    const std::string page = built_page();
    std::string flags;
    // Builds the page's array text in table order, as ['name', offset] entries separated by a
    // comma and a space, so the order of header_flags matters too.
    for (const reelpack::header_flag& f : reelpack::header_flags)
        flags += std::string(flags.empty() ? "" : ", ") + "['" + f.name + "', " + std::to_string(f.offset) + "]";
    const std::string lines[] = {
        "const flagFields = [" + flags + "];",
        "const headerSize = " + std::to_string(reelpack::image_header_size) + ";",
        "const lastFrameOffset = " + std::to_string(reelpack::last_frame_offset) + ";",
        "const lengthFieldSize = " + std::to_string(reelpack::record_length_size) + ";",
    };
    for (const std::string& line : lines) EXPECT_NE(page.find(line), std::string::npos) << line;
}

TEST(PlayerPage, EveryNameOfTheBuildIsWrittenIn) {
    // What is left of "REELINSPECT-" is the page's own comment about them.
    const std::string page = built_page();
    for (std::size_t at = page.find("REELINSPECT-"); at != std::string::npos; at = page.find("REELINSPECT-", at + 1)) {
        // The prefix is 12 characters long, so rest is the 6 after it. A leftover cut mark,
        // REELINSPECT-IMAGE-->, gives "IMAGE-" and fails; the same name in running text gives
        // "IMAGE " and passes.
        const std::string rest = page.substr(at + 12, 6);
        EXPECT_TRUE(rest == "IMAGE " || rest.front() == ' ') << page.substr(at, 40);
    }
    // The loop above would let a hash placeholder through if a space followed it; this search
    // allows none.
    EXPECT_EQ(page.find("sha256-REELINSPECT"), std::string::npos);
}

}  // namespace
