// End-to-end: a GIF whose frames have different delays gets one warning,
// read in-process; the program runs stay those of any GIF run.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

using namespace e2e;

using calls = std::vector<std::vector<std::string>>;

TEST(GifDelays, UnevenDelaysGiveOneWarningAndEvenOnesNone) {
    struct delay_case {
        const char* type;
        std::vector<std::string> frames;  // convert's arguments for the GIF's frames
        std::string err;
    };
    const std::string warning =
        "reelpack: warning: anim.gif: its frames are shown for different times, from 0.10 s to 2.00 s; the image "
        "holds no frame times, so the console shows every frame for the same time\n";
    // At their own size, the frames of 12x8 pixels get the warning about
    // frames that the console cannot show as meant too, once the image is
    // written.
    const std::string own_size = odd_frames_warning(3, 3, "frame_0.rgba", "anim.gif", 12 * 8 * 4);
    const delay_case cases[] = {
        {"-sg", {"-delay", "10", "xc:red", "xc:lime", "-delay", "200", "xc:blue"}, warning},
        {"-g", {"-delay", "200", "xc:red", "-delay", "10", "xc:lime", "-delay", "200", "xc:blue"}, warning + own_size},
        {"-lg", {"-delay", "10", "xc:red", "xc:lime", "xc:blue"}, ""},
        {"-g", {"-delay", "0", "xc:red", "xc:lime", "xc:blue"}, own_size},
    };
    for (const delay_case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.frames[1]);
        logged_tools f;
        std::vector<std::string> args = {"-size", "12x8"};
        args.insert(args.end(), c.frames.begin(), c.frames.end());
        args.insert(args.end(), {"-loop", "0", "anim.gif"});
        convert_by_hand(f.dir.path, args);
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({c.type, "anim.gif"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.rfind("extracting...\nwait ( anim.gif )\n...done\nconverting...\n", 0), 0u) << r.out;
        // The same program runs as for any GIF: the split and three conversions.
        calls logged = read_call_log(f.log, "convert");
        ASSERT_EQ(logged.size(), 4u);
        EXPECT_EQ(logged[0],
                  (std::vector<std::string>{"anim.gif", "-coalesce", "-background", "black", "-alpha", "background",
                                            "frame.png"}));
        EXPECT_EQ(read_call_log(f.log, "gzip").size(), 3u);
        image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
        EXPECT_EQ(image.records.size(), 3u);
        snapshot after = take_snapshot(f.dir.path);
        EXPECT_EQ(changed_entries(before, after), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
}

}  // namespace
