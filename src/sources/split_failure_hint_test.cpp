/*
 * Checks which of three hints follows a failed GIF split: damage, a full disk or ImageMagick's
 * resource limits. The first test passes hand-filled readings and free-byte counts to the
 * three-argument form, so no GIF and no real disk state is involved. The second writes GIFs to a
 * scratch directory and lets the one-argument form read them and measure the free space itself.
 * Whole messages are compared, so a change of wording in the hints has to be made here too.
 */
#include "sources/split_failure_hint.h"

#include <gtest/gtest.h>

#include "console/quoted_text.h"

#include "support/hand_made.h"
#include "support/scratch_files.h"

namespace reelpack {
namespace {

const std::string resource_hint =
    "ImageMagick may have stopped at one of its resource limits (memory, disk, time, width or height); "
    "\"convert -list resource\" shows them, and ImageMagick's policy.xml sets them";

// The hint takes the frame count from the number of delays, so their value of 10 has no effect on
// it. With no stop text and no stray bytes set, the reading stands for an undamaged GIF.
gif_reading read_whole(int width, int height, int frames) {
    gif_reading reading;
    reading.is_gif = true;
    reading.width = width;
    reading.height = height;
    reading.delays.assign(static_cast<std::size_t>(frames), 10);
    return reading;
}

// The caller passes the amount with its unit, which lets the cases tell "1 byte" from "0 bytes".
std::string full_disk(const std::string& free) {
    return "the working directory's file system has only " + free +
           " free, less than one more frame takes; make room there and run again";
}

TEST(SplitFailureHint, NamesDamageAFullDiskOrResourceLimits) {
    struct hint_case {
        const char* what;
        gif_reading reading;
        std::optional<std::uint64_t> free_bytes;
        std::string hint;
    };
    gif_reading cut = read_whole(960, 544, 3);
    cut.stopped = "the file ends before the GIF's trailer";
    gif_reading one = read_whole(10, 10, 1);
    one.stopped = "the next frame's image data cannot be decoded";
    // Without delays the frame count is 0, which selects the wording "before its first frame".
    gif_reading no_gif;
    no_gif.stopped = "it does not start as a GIF does";
    // The stop text stays empty here, so stray bytes alone must be enough for the damage hint.
    gif_reading stray = read_whole(10, 10, 4);
    stray.stray_bytes = 1;
    stray.first_stray_offset = 57;
    // Copied after cut got its stop text, so both findings must appear, joined by "; it also
    // found".
    gif_reading both = cut;
    both.stray_bytes = 3;
    both.first_stray_offset = 100;
    // This is 2,088,960 bytes of samples. The hint's threshold adds 32,640, 544 and 65,536 to
    // reach 2,187,680, so one byte less than a frame is a full disk and two frames are room
    // enough.
    const std::uint64_t frame_bytes = 960u * 544u * 4u;
    const hint_case cases[] = {
        {"whole, with room", read_whole(960, 544, 3), std::uint64_t{1} << 30, resource_hint},
        {"whole, the room unknown", read_whole(960, 544, 3), std::nullopt, resource_hint},
        {"whole, room for more than one frame", read_whole(960, 544, 3), 2 * frame_bytes, resource_hint},
        {"whole, a full disk", read_whole(960, 544, 3), 0, full_disk("0 bytes")},
        {"whole, less room than one frame takes", read_whole(960, 544, 3), frame_bytes - 1,
         full_disk(std::to_string(frame_bytes - 1) + " bytes")},
        {"whole, one byte", read_whole(10, 10, 3), 1, full_disk("1 byte")},
        // 20000x20000 is beyond ImageMagick's width and height limits, and
        // a gigabyte free is no full disk, whatever one frame would take.
        {"a huge canvas, a gigabyte free", read_whole(20000, 20000, 2), std::uint64_t{1} << 30, resource_hint},
        {"a huge canvas, a full disk", read_whole(20000, 20000, 2), 4096, full_disk("4096 bytes")},
        {"cut", cut, std::uint64_t{1} << 30,
         "\"a.gif\" looks damaged: the GIF reader stopped after 3 frames: the file ends before the GIF's trailer"},
        {"damaged on a full disk", cut, 0,
         "\"a.gif\" looks damaged: the GIF reader stopped after 3 frames: the file ends before the GIF's trailer"},
        {"one frame", one, std::nullopt,
         "\"a.gif\" looks damaged: the GIF reader stopped after 1 frame: the next frame's image data cannot be "
         "decoded"},
        {"no GIF", no_gif, std::nullopt,
         "\"a.gif\" looks damaged: the GIF reader stopped before its first frame: it does not start as a GIF does"},
        {"a stray byte", stray, std::nullopt,
         "\"a.gif\" looks damaged: the GIF reader found 1 stray byte between its blocks, the first at offset 57"},
        {"cut, with stray bytes", both, std::nullopt,
         "\"a.gif\" looks damaged: the GIF reader stopped after 3 frames: the file ends before the GIF's trailer; it "
         "also found 3 stray bytes between its blocks, the first at offset 100"},
    };
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split_failure_hint("a.gif", c.reading, c.free_bytes), c.hint);
    }
}

// Read from the file: a whole GIF in a directory with room gets the
// resource hint, the same GIF cut short the damage it has.
TEST(SplitFailureHint, ReadsTheGifItself) {
    unit_test::scratch_dir dir;
    const std::string gif = hand_made::joined(hand_made::gif_pieces({10, 20}));
    unit_test::write_file(dir / "whole.gif", gif);
    // A GIF's trailer is one byte, so dropping three also cuts into what stands before it; the
    // expected hint counts one frame.
    unit_test::write_file(dir / "cut.gif", gif.substr(0, gif.size() - 3));
    // Free space is measured in the test's working directory, not the scratch directory, so this
    // expectation needs room there. The cut file's does not, since damage is decided first.
    EXPECT_EQ(split_failure_hint((dir / "whole.gif").string()), resource_hint);
    const std::string cut_name = (dir / "cut.gif").string();
    EXPECT_EQ(split_failure_hint(cut_name),
              reelpack::quoted(cut_name) +
                  " looks damaged: the GIF reader stopped after 1 frame: the file ends before the GIF's trailer");
}

}  // namespace
}  // namespace reelpack
