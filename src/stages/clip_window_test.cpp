#include "stages/clip_window.h"

#include <gtest/gtest.h>

#include <string>

namespace reelpack {
namespace {

TEST(ClipWindow, EstimatesTheFramesOfTheWindow) {
    clip_facts mp4;
    mp4.width = 64;
    mp4.height = 48;
    mp4.rate = 30;
    mp4.frames = 120;
    mp4.duration = 4.0;
    clip_facts mkv = mp4;
    mkv.frames.reset();
    clip_facts bare = mkv;
    bare.duration.reset();
    struct estimate_case {
        const clip_facts* facts;
        int fps;
        double start, duration;
        std::optional<std::uint64_t> frames;
    };
    const estimate_case cases[] = {
        {&mp4, 0, 0, 0, 120}, {&mkv, 0, 0, 0, 120}, {&mp4, 10, 0, 0, 40}, {&mkv, 0, 1, 2, 60},
        {&mp4, 10, 1, 2, 20}, {&mp4, 0, 10, 0, 0},  {&mp4, 0, 3.5, 0, 15}, {&bare, 0, 0, 0, std::nullopt},
        // A window of 0.05 s holds 1.25 frame times at 25 a second and 1.5
        // at 30: the frames that start in it, rounded up; 0.04 s at 25 is
        // one frame exactly.
        {&mkv, 25, 0, 0.05, 2}, {&mkv, 30, 1, 0.05, 2}, {&mkv, 25, 0, 0.04, 1},
    };
    for (const estimate_case& c : cases) {
        run_settings s;
        s.fps = c.fps;
        if (c.start > 0) s.start.assign(1, 'x'), s.start_seconds = c.start;
        if (c.duration > 0) s.duration.assign(1, 'x'), s.duration_seconds = c.duration;
        EXPECT_EQ(estimated_frames(*c.facts, s), c.frames);
    }
}

// The window of -start and -duration on a 4-second clip, which both the
// estimate and the progress line take.
TEST(ClipWindow, TheWindowLiesWithinTheClip) {
    struct window_case {
        double start, duration;  // 0: not given
        double seconds;
    };
    const window_case cases[] = {
        {0, 0, 4}, {1, 0, 3}, {1, 2, 2}, {0, 10, 4}, {3.5, 2, 0.5}, {4, 0, 0}, {10, 1, 0},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.duration));
        run_settings s;
        if (c.start > 0) s.start.assign(1, 'x'), s.start_seconds = c.start;
        if (c.duration > 0) s.duration.assign(1, 'x'), s.duration_seconds = c.duration;
        EXPECT_DOUBLE_EQ(window_seconds(4.0, s), c.seconds);
    }
}

}  // namespace
}  // namespace reelpack
