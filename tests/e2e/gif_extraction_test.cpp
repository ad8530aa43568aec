// GIF extraction with the real convert: the frames that reach the console
// are the GIF's own complete frames, never passed through a GIF again, and
// fully transparent pixels are transparent black.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/e2e.h"

namespace {

using namespace e2e;

using calls = std::vector<std::vector<std::string>>;

// Raw frames by hand: one converter run splits the GIF, then each split
// frame becomes raw RGBA at its own size. With two_runs, the split goes
// through a coalesced GIF first, the way a script of two runs would.
std::vector<std::string> frames_by_hand(const fs::path& gif, bool two_runs) {
    scratch_dir work;
    fs::copy_file(gif, work / "in.gif");
    if (two_runs) {
        convert_by_hand(work.path, {"in.gif", "-coalesce", "temp.gif"});
        convert_by_hand(work.path, {"temp.gif", "frame.png"});
    } else {
        convert_by_hand(work.path, {"in.gif", "-coalesce", "-background", "black", "-alpha", "background", "frame.png"});
    }
    if (fs::exists(work / "frame.png")) fs::rename(work / "frame.png", work / "frame-0.png");
    std::vector<std::string> frames;
    for (int n = 0; fs::exists(work / ("frame-" + std::to_string(n) + ".png")); ++n) {
        convert_by_hand(work.path, {"frame-" + std::to_string(n) + ".png", "-depth", "8", "out.rgba"});
        frames.push_back(read_file(work / "out.rgba"));
    }
    return frames;
}

struct gif_case {
    const char* what;
    std::vector<std::string> make;  // convert's arguments that make anim.gif in the directory
    std::size_t frames;
    bool two_runs_differ;  // the two-run split gives other pixels (the fault this avoids)
};

TEST(GifExtraction, FramesAreTheCoalescedFramesWithTransparentBlack) {
    const gif_case cases[] = {
        // A 32x32 frame with a palette of its own over a 64x64 frame with
        // another: the coalesced second frame needs more than 256 colours.
        {"coalesced frame of more than 256 colours",
         {"-size", "64x64", "-seed", "3", "plasma:red-yellow", "(", "-size", "32x32", "-seed", "4", "plasma:blue-cyan",
          "-repage", "+16+16", ")", "-set", "dispose", "none", "-loop", "0", "anim.gif"},
         2, true},
        // The first frame is disposed to the background: the second one has
        // fully transparent holes around it.
        {"disposal to the background leaves holes",
         {"-dispose", "background", "-size", "20x20", "xc:red", "(", "-size", "10x10", "xc:blue", "-repage", "+5+5",
          ")", "-loop", "0", "anim.gif"},
         2, false},
        {"one frame", {"-size", "12x7", "xc:orange", "anim.gif"}, 1, false},
    };
    for (const gif_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        convert_by_hand(dir.path, c.make);
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {"-g", "anim.gif"});
        ASSERT_EQ(r.status, 0) << r.err;
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        ASSERT_TRUE(image.well_formed);
        ASSERT_EQ(image.records.size(), c.frames);

        const std::vector<std::string> one_run = frames_by_hand(dir / "anim.gif", false);
        ASSERT_EQ(one_run.size(), c.frames);
        for (std::size_t n = 0; n < c.frames; ++n) {
            SCOPED_TRACE(n);
            const std::string frame = gunzip(image.records[n]);
            EXPECT_TRUE(frame == one_run[n]) << "the record differs from the one-run reference";
            std::size_t transparent = 0, coloured = 0;
            for (std::size_t p = 0; p + 4 <= frame.size(); p += 4) {
                if (frame[p + 3] != 0) continue;
                ++transparent;
                if (frame[p] != 0 || frame[p + 1] != 0 || frame[p + 2] != 0) ++coloured;
            }
            EXPECT_EQ(coloured, 0u) << coloured << " of " << transparent << " transparent pixels are not black";
        }
        if (c.two_runs_differ) {
            const std::vector<std::string> two_runs = frames_by_hand(dir / "anim.gif", true);
            ASSERT_EQ(two_runs.size(), c.frames);
            EXPECT_FALSE(two_runs[1] == one_run[1]) << "a split through temp.gif kept every colour";
        }
        // Only the image is new; the GIF is as it was.
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
}

// The one extraction run, whatever the size and with "-parallel", which
// leaves extraction as it is; a name with a leading "-" reaches convert as
// a file.
TEST(GifExtraction, OneConverterRunSplitsTheGif) {
    for (std::string type : {"-g", "-sg", "-lg"}) {
        for (bool parallel : {false, true}) {
            for (std::string name : {"anim.gif", "-anim.gif"}) {
                SCOPED_TRACE(type + " " + name + (parallel ? " -parallel" : ""));
                logged_tools f;
                make_gif(f.dir / name, 2, 10, 6);
                snapshot before = take_snapshot(f.dir.path);
                std::vector<std::string> args = {type, name};
                if (parallel) args.push_back("-parallel");
                run_result r = f.reelpack(args);
                ASSERT_EQ(r.status, 0) << r.err;
                calls logged = read_call_log(f.log, "convert");
                ASSERT_EQ(logged.size(), 3u);
                const std::string source = name[0] == '-' ? "./" + name : name;
                EXPECT_EQ(logged[0], (std::vector<std::string>{source, "-coalesce", "-background", "black", "-alpha",
                                                               "background", "frame.png"}));
                // The conversions follow, in any order with "-parallel".
                std::vector<std::string> converted = {logged[1].front(), logged[2].front()};
                std::sort(converted.begin(), converted.end());
                EXPECT_EQ(converted, (std::vector<std::string>{"frame-0.png", "frame-1.png"}));
                EXPECT_NE(r.out.find("extracting...\nwait ( " + name + " )\n...done\nconverting...\n"),
                          std::string::npos)
                    << r.out;
                snapshot after = take_snapshot(f.dir.path);
                EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
                EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
            }
        }
    }
}

}  // namespace
