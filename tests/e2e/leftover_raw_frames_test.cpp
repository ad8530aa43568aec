// Raw frames that an earlier run left in the working directory, with the
// real ffmpeg and gzip: one that ffmpeg does not write over is never the
// clip run's, wherever it stands in the numbering (after a gap, right after
// the clip's last frame, far after), with and without -parallel. The run
// gives the image and the lines of a clean directory, and the leftover
// stays as it was, also when the run fails. A GIF run warns of one right
// after its frames with and without -parallel alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

constexpr int clip_frames = 20;

run_result reelpack_in(const fs::path& dir, words args, const fs::path& bin,
                       std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), reelpack_binary());
    run_options options;
    options.cwd = dir;
    options.path_prefix = {bin};
    options.env = std::move(env);
    return run(reelpack_binary(), args, options);
}

// The clip, copied with its time, which gzip stores for every frame.
void copy_clip(const fs::path& clip, const fs::path& to) {
    fs::copy_file(clip, to / "clip.mp4");
    fs::last_write_time(to / "clip.mp4", fs::last_write_time(clip));
}

std::string stale_warning(const std::string& name) {
    return "reelpack: warning: \"" + name + "\" was left by an earlier run; it is not part of this image and stays as "
           "it is\n";
}

TEST(LeftoverRawFrames, AClipRunNeitherCountsNorTakesAnEarlierRunsFrame) {
    video::require_ffmpeg();
    scratch_dir sources;
    const fs::path clip = sources / "clip.mp4";
    video::make_clip(clip, "testsrc2=size=64x48:rate=10:duration=2",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    ASSERT_EQ(video::decoded_frame_count(clip), clip_frames);
    fs::last_write_time(clip, fs::file_time_type::clock::now() - std::chrono::hours(24));

    struct leftover_case {
        std::string name;
        words args;
        words leftovers;             // raw frames of an earlier run; frame_0.rgba is never among them
        std::string err;             // standard error of a run that succeeds
        words overwritten = {};      // leftovers that ffmpeg writes over, which are the run's own
        std::map<std::string, std::string> env = {};
        std::string failure = "";    // the one error line of a run that fails
    };
    const leftover_case cases[] = {
        {"right after the last frame", {"-lv", "clip.mp4"}, {"frame_20.rgba"}, stale_warning("frame_20.rgba")},
        {"after a gap", {"-lv", "clip.mp4"}, {"frame_23.rgba"}, ""},
        {"far after", {"-lv", "clip.mp4"}, {"frame_1000000.rgba"}, ""},
        {"a row from right after", {"-lv", "clip.mp4"}, {"frame_20.rgba", "frame_21.rgba", "frame_22.rgba"},
         stale_warning("frame_20.rgba")},
        // ffmpeg writes over frame_7.rgba: that one is the run's own, and
        // goes once it is compressed.
        {"within the clip's frames and after them", {"-lv", "clip.mp4"},
         {"frame_7.rgba", "frame_20.rgba", "frame_40.rgba"}, stale_warning("frame_20.rgba"), {"frame_7.rgba"}},
        {"right after, raw frames kept", {"-lv", "clip.mp4", "-nocompress"}, {"frame_20.rgba"},
         stale_warning("frame_20.rgba")},
        // A failed run removes what it wrote, and only that.
        {"right after, gzip fails", {"-lv", "clip.mp4"}, {"frame_20.rgba", "frame_31.rgba"}, "", {},
         {{"FAKE_GZIP_FAIL", "frame_3.rgba"}}, "reelpack: gzip failed on \"frame_3.rgba\" (exit status 7)"},
    };
    for (const leftover_case& c : cases) {
        for (const bool parallel : {false, true}) {
            words args = c.args;
            if (parallel) args.push_back("-parallel");
            SCOPED_TRACE(c.name + (parallel ? ", -parallel" : ""));
            const bool raw = std::find(args.begin(), args.end(), "-nocompress") != args.end();

            scratch_dir clean, dir, bin;
            write_logging_fakes(bin.path, bin / "calls.log");
            copy_clip(clip, clean.path);
            copy_clip(clip, dir.path);
            std::map<std::string, std::string> leftover_bytes;
            for (std::size_t i = 0; i < c.leftovers.size(); ++i) {
                leftover_bytes[c.leftovers[i]] = random_bytes(960 * 128 * 4, 40 + static_cast<std::uint32_t>(i));
                write_file(dir / c.leftovers[i], leftover_bytes[c.leftovers[i]]);
            }
            const snapshot before = take_snapshot(dir.path);

            const run_result r = reelpack_in(dir.path, args, bin.path, c.env);
            const snapshot after = take_snapshot(dir.path);
            std::string changed;
            for (const std::string& name : c.overwritten) changed += "missing: " + name + "\n";
            if (!c.failure.empty()) {
                EXPECT_EQ(r.status, 1);
                fault::expect_one_error_line(r.err, c.failure.substr(std::string("reelpack: ").size()));
                EXPECT_EQ(differences(before, after), "");
                continue;
            }
            const run_result reference = reelpack_in(clean.path, args, bin.path);
            ASSERT_EQ(reference.status, 0) << reference.err;
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, reference.out);
            EXPECT_EQ(reference.err, "");
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(read_file(dir / "boot_animation.img"), read_file(clean / "boot_animation.img"));
            EXPECT_EQ(parse_image(read_file(dir / "boot_animation.img")).records.size(), std::size_t(clip_frames));
            EXPECT_EQ(differences(before, after, compared::entries_of_before), changed);
            words made = {"boot_animation.img"};
            if (raw)
                for (int n = 0; n < clip_frames; ++n)
                    if (!leftover_bytes.count("frame_" + std::to_string(n) + ".rgba"))
                        made.push_back("frame_" + std::to_string(n) + ".rgba");
            std::sort(made.begin(), made.end());
            words made_here = new_entries(before, after);
            std::sort(made_here.begin(), made_here.end());
            EXPECT_EQ(made_here, made);
            for (const auto& [name, bytes] : leftover_bytes) {
                if (std::find(c.overwritten.begin(), c.overwritten.end(), name) == c.overwritten.end()) {
                    EXPECT_EQ(read_file(dir / name), bytes) << name;
                }
            }
        }
    }
}

// A GIF run, whose split frames an earlier run's never stand beside (the
// run refuses them before it starts), warns of a raw frame right after its
// own with and without -parallel, and leaves it and any other as it was.
TEST(LeftoverRawFrames, AGifRunWarnsOfTheFrameRightAfterItsOwnAndKeepsIt) {
    scratch_dir sources;
    make_gif(sources / "anim.gif", 5, 24, 16);
    struct gif_case {
        words leftovers;
        std::string err;
    };
    const gif_case cases[] = {
        {{"frame_5.rgba"}, stale_warning("frame_5.rgba")},
        {{"frame_9.rgba", "frame_700.rgba"}, ""},
    };
    for (const gif_case& c : cases) {
        for (const bool parallel : {false, true}) {
            words args = {"-sg", "anim.gif"};
            if (parallel) args.push_back("-parallel");
            SCOPED_TRACE(c.leftovers.front() + (parallel ? ", -parallel" : ""));
            scratch_dir clean, dir, bin;
            write_logging_fakes(bin.path, bin / "calls.log");
            for (const fs::path& to : {clean.path, dir.path}) {
                fs::copy_file(sources / "anim.gif", to / "anim.gif");
                fs::last_write_time(to / "anim.gif", fs::last_write_time(sources / "anim.gif"));
            }
            for (const std::string& name : c.leftovers) write_file(dir / name, random_bytes(960 * 544 * 4, 9));
            const snapshot before = take_snapshot(dir.path);
            const run_result reference = reelpack_in(clean.path, args, bin.path);
            const run_result r = reelpack_in(dir.path, args, bin.path);
            ASSERT_EQ(reference.status, 0) << reference.err;
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, reference.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(read_file(dir / "boot_animation.img"), read_file(clean / "boot_animation.img"));
            const snapshot after = take_snapshot(dir.path);
            EXPECT_EQ(differences(before, after, compared::entries_of_before), "");
            EXPECT_EQ(new_entries(before, after), words{"boot_animation.img"});
        }
    }
}

}  // namespace
