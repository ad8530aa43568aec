// End-to-end: a GIF with -fps=N shows each of its frames for its own
// delay. Each frame that is on screen is converted once, by the real
// convert behind a logging fake, and repeated by copies; a frame never on
// screen is not converted; the uneven-delay warning is not given.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

TEST(GifPacing, EachGifFrameIsShownForItsOwnDelay) {
    struct pacing_case {
        std::string name;
        std::vector<std::pair<int, std::string>> frames;  // delay (cs), colour
        words args;
        std::vector<int> expected;  // the GIF frame of each animation frame
        int mode;                   // as gif_frames_by_hand takes it
    };
    const pacing_case cases[] = {
        {"1 + 1 + 20", {{10, "red"}, {10, "lime"}, {200, "blue"}}, {"-sg", "anim.gif", "-fps=10"},
         {0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 2},
        // Frames 1 to 3 are never on screen at 10 a second.
        {"short frames dropped", {{2, "red"}, {2, "lime"}, {2, "blue"}, {2, "white"}, {20, "yellow"}},
         {"-g", "anim.gif", "-fps=10", "-nocompress"}, {0, 4, 4}, 1},
        // A delay of 0 counts as 10.
        {"zero delays", {{0, "red"}, {0, "lime"}}, {"-lg", "anim.gif", "-fps=20", "-parallel"}, {0, 0, 1, 1}, 3},
    };
    for (const pacing_case& c : cases) {
        SCOPED_TRACE(c.name);
        logged_tools t;
        words make = {"-size", "16x8"};
        for (const auto& [delay, colour] : c.frames)
            make.insert(make.end(), {"-delay", std::to_string(delay), "xc:" + colour});
        make.push_back("anim.gif");
        convert_by_hand(t.dir.path, make);
        snapshot before = take_snapshot(t.dir.path);
        run_result r = t.reelpack(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("shown for different times"), std::string::npos) << r.err;
        std::vector<std::string> split = *fault::gif_frames_by_hand(t.dir / "anim.gif", c.mode);
        std::vector<std::string> expected;
        for (int i : c.expected) expected.push_back(split[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(video::image_frames(t.dir / "boot_animation.img") == expected);
        // One conversion for each frame on screen, in order.
        std::vector<int> used = c.expected;
        used.erase(std::unique(used.begin(), used.end()), used.end());
        std::size_t conversions = 0;
        for (const words& call : read_call_log(t.log, "convert"))
            conversions += call.back().find(".rgba") != std::string::npos;
        EXPECT_EQ(conversions, used.size());
        snapshot after = take_snapshot(t.dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        words made;
        for (const std::string& name : new_entries(before, after))
            if (name.compare(0, 6, "frame_") != 0) made.push_back(name);
        EXPECT_EQ(made, words{"boot_animation.img"});
        // Without -fps every frame is shown once, and the delays are warned of.
        if (c.name == "1 + 1 + 20") {
            fs::remove(t.dir / "boot_animation.img");
            run_result once = t.reelpack({"-sg", "anim.gif"});
            ASSERT_EQ(once.status, 0) << once.err;
            EXPECT_NE(once.err.find("shown for different times"), std::string::npos) << once.err;
            EXPECT_TRUE(video::image_frames(t.dir / "boot_animation.img") == split);
        }
    }
}

}  // namespace
