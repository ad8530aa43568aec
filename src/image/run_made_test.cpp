/*
 * Compares the complete line from run_made_line with literal text, so that a change in wording,
 * separators or rounding fails here. The rows vary fps and nopreload, the two settings that decide
 * which clauses appear.
 */
#include "image/run_made.h"

#include <gtest/gtest.h>

namespace reelpack {
namespace {

TEST(RunMade, FramesSizePreloadPassAndPlayer) {
    struct made_case {
        const char* what;
        int fps;
        bool nopreload;
        image_made made;
        std::string line;
    };
    // The first row has fps 0 and so no duration. In the second, 5 bytes over 3 MiB still round to
    // 3.0 while the exact count stays in front; in the third, 3 records at 10 a second keep both
    // decimals as 0.30.
    const made_case cases[] = {
        {"one frame", 0, false, {1, 20},
         "made 1 frame, 20 bytes; a preload takes 20 bytes of the console's RAM; watch it: reelinspect "
         "boot_animation.img --player player.html"},
        {"at a rate", 25, false, {58, 3 * 1024 * 1024 + 5},
         "made 58 frames, 3145733 bytes (3.0 MiB); a preload takes 3145733 bytes (3.0 MiB) of the console's RAM; one "
         "pass lasts 2.32 s at 25 frames a second; watch it: reelinspect boot_animation.img --player player.html"},
        {"without a preload", 10, true, {3, 900},
         "made 3 frames, 900 bytes; no preload: the console reads the frames from the image as they play; one pass "
         "lasts 0.30 s at 10 frames a second; watch it: reelinspect boot_animation.img --player player.html"},
    };
    for (const made_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_settings settings;
        settings.fps = c.fps;
        settings.nopreload = c.nopreload;
        EXPECT_EQ(run_made_line(settings, c.made), c.line);
    }
}

}  // namespace
}  // namespace reelpack
