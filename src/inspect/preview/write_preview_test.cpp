/*
 * Pins down the two decisions made before a preview is drawn: which kind of picture a file name
 * asks for, and which frame indexes that picture shows. Both are plain calls on names and counts,
 * so no image, scratch directory or convert is needed. The frame test goes from short animations
 * through the capped ones to the uncapped case.
 */
#include "inspect/preview/write_preview.h"

#include <gtest/gtest.h>

namespace {

using namespace reelinspect;

TEST(Preview, TheNameSaysWhatItIsAndOtherNamesAreRefused) {
    struct kind_case {
        const char* name;
        preview_kind kind;
    };
    using k = preview_kind;
    // Only the ending of the last path component counts: "dir.gif/x.png" is a sheet, while
    // "dir/.gif" has nothing before its ending and is refused.
    const kind_case cases[] = {
        {"preview.png", k::sheet},      {"dir.gif/x.png", k::sheet},      {"preview.PNG", k::sheet},
        {"preview.pNg", k::sheet},      {"preview.gif", k::animation},    {"preview.GIF", k::animation},
        {"preview.png.gif", k::animation}, {"dir.png/x.Gif", k::animation}, {"a.gif", k::animation},
        {"preview", k::unknown},        {".png", k::unknown},             {"dir/.gif", k::unknown},
        {"x.jpg", k::unknown},          {"x.txt", k::unknown},            {"x.gif.txt", k::unknown},
        {"x.apng", k::unknown},         {"x.png ", k::unknown},           {"x.gif/", k::unknown},
        {"", k::unknown},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview_kind_of(c.name), c.kind);
    }
}

TEST(Preview, FramesShownByGifAndSheet) {
    using k = preview_kind;
    EXPECT_EQ(preview_frames(3, k::animation), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(preview_frames(3, k::sheet), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(preview_frames(100, k::animation).size(), 100u);
    std::vector<std::int64_t> gif = preview_frames(2147483647, k::animation);
    ASSERT_EQ(gif.size(), static_cast<std::size_t>(gif_max_frames));
    EXPECT_EQ(gif.back(), gif_max_frames - 1);
    // 33 is the first count over the sheet's limit of 32, so one frame must drop out while both
    // ends stay and no index repeats.
    for (std::int64_t records : {33, 100, 1000, 2147483647}) {
        SCOPED_TRACE(records);
        std::vector<std::int64_t> shown = preview_frames(records, k::sheet);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(sheet_max_frames));
        EXPECT_EQ(shown.front(), 0);
        EXPECT_EQ(shown.back(), records - 1);
        for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1], shown[i]);
    }
    // With --all, every frame, in order, for either kind.
    for (k kind : {k::sheet, k::animation})
        for (std::int64_t records : {0, 1, 32, 33, 40, 1001}) {
            SCOPED_TRACE(records);
            // 33 and 1001 lie one past the sheet and GIF limits, so a cap still applied here would
            // show as a short list.
            std::vector<std::int64_t> all = preview_frames(records, kind, true);
            ASSERT_EQ(all.size(), static_cast<std::size_t>(records));
            for (std::int64_t i = 0; i < records; ++i) EXPECT_EQ(all[i], i);
        }
}

}  // namespace
