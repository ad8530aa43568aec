#include <gtest/gtest.h>

#include "sources/gif_timing.h"

namespace reelpack {
namespace {

TEST(GifPacing, EachFrameForItsOwnDelay) {
    struct pacing_case {
        std::vector<int> delays;
        int fps;
        std::vector<std::int64_t> first;
    };
    const pacing_case cases[] = {
        // 1 + 1 + 20 frames: the last GIF frame is on screen for 2 s.
        {{10, 10, 200}, 10, {0, 1, 2, 22}},
        {{10, 10, 200}, 1, {0, 1, 1, 3}},    // the second frame is never on screen at a whole second
        {{0, 1, 10}, 10, {0, 1, 2, 3}},      // 0 and 1 count as 10
        {{4, 4, 4, 4, 4}, 25, {0, 1, 2, 3, 4, 5}},
        {{3, 3, 3}, 60, {0, 2, 4, 6}},       // 1.8 frames each: 0.05 s at 60 a second
        {{7}, 60, {0, 5}},                   // ceil(0.07 * 60) = 5
        {{65535, 65535}, 60, {0, 39321, 78642}},
    };
    for (const pacing_case& c : cases) {
        EXPECT_EQ(frames_at_rate(c.delays, c.fps), c.first);
    }
}

}  // namespace
}  // namespace reelpack
