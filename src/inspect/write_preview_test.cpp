/*
 * Checks two choices made for a preview: which output names make it a sheet, and which records
 * each form shows for a given count. The tests pass plain names and numbers and set up no files.
 */
#include "inspect/write_preview.h"

#include <gtest/gtest.h>

namespace {

using namespace reelinspect;

TEST(Preview, AFileEndingInPngIsAContactSheet) {
    EXPECT_TRUE(preview_is_sheet("preview.png"));
    EXPECT_TRUE(preview_is_sheet("dir.gif/x.png"));
    EXPECT_TRUE(preview_is_sheet("preview.PNG"));
    EXPECT_TRUE(preview_is_sheet("preview.pNg"));
    EXPECT_FALSE(preview_is_sheet("preview.gif"));
    EXPECT_FALSE(preview_is_sheet("preview.png.gif"));
    EXPECT_FALSE(preview_is_sheet("preview"));
    // With nothing before the dot, ".png" is not taken as a name ending in that extension.
    EXPECT_FALSE(preview_is_sheet(".png"));
}

TEST(Preview, FramesShownByGifAndSheet) {
    EXPECT_EQ(preview_frames(3, false), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(preview_frames(3, true), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(preview_frames(100, false).size(), 100u);
    std::vector<std::int64_t> gif = preview_frames(2147483647, false);
    ASSERT_EQ(gif.size(), static_cast<std::size_t>(gif_max_frames));
    EXPECT_EQ(gif.back(), gif_max_frames - 1);
    // Strictly rising indices from 0 to records - 1 make the sheet span the whole series without
    // repeats, while the GIF above stops after its first gif_max_frames.
    for (std::int64_t records : {33, 100, 1000, 2147483647}) {
        SCOPED_TRACE(records);
        std::vector<std::int64_t> shown = preview_frames(records, true);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(sheet_max_frames));
        EXPECT_EQ(shown.front(), 0);
        EXPECT_EQ(shown.back(), records - 1);
        for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]);
    }
}

}  // namespace
