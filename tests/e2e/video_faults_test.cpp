// Video runs that are stopped or run out of disk: Ctrl-C while ffmpeg
// decodes, with a fake that holds still and with the real ffmpeg, and a
// full disk before, during and after decoding. Nothing of the run's
// remains, the earlier image stays, and the status says what happened.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace fault;
using e2e::read_file;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

// Waits until name stands in dir, or the run ends, or the limit passes.
bool wait_for_file(started_run& run, const fs::path& name, std::chrono::milliseconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(name)) return true;
        if (run.tool_ended()) return false;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(VideoFaults, CtrlCWhileDecodingLeavesNothingOfTheRun) {
    become_subreaper();
    ASSERT_TRUE(fs::exists("/usr/bin/ffmpeg")) << "this test needs ffmpeg: apt-get install ffmpeg";
    scratch_dir clips;
    // Long enough to be caught while ffmpeg writes its frames.
    video::make_clip(clips / "long.mp4", "testsrc2=size=1920x1080:rate=30:duration=4",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    scratch_dir fakes;
    video::write_video_fakes(fakes.path, fakes / "calls.log");
    struct stop_case {
        const char* name;
        bool fake;
        std::vector<std::string> args;
    };
    const stop_case cases[] = {
        {"fake ffmpeg holding still", true, {"-sv", "long.mp4"}},
        {"real ffmpeg", false, {"-lv", "long.mp4"}},
        {"real ffmpeg, -parallel", false, {"-lv", "long.mp4", "-parallel", "-fit"}},
        // The first frames are compressed while ffmpeg holds still.
        {"fake ffmpeg holding still, -parallel", true, {"-sv", "long.mp4", "-parallel"}},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        fs::copy_file(clips / "long.mp4", dir / "long.mp4");
        e2e::write_file(dir / "boot_animation.img", "an earlier image");
        snapshot before = take_snapshot(dir.path);
        e2e::run_options options;
        options.cwd = dir.path;
        if (c.fake) {
            options.path_prefix = {fakes.path};
            options.env = {{"FAKE_FFMPEG_END", "hang"}, {"FAKE_FFMPEG_FRAMES", "3"}};
        }
        started_run run(c.args, options);
        // Once ffmpeg has written its first frames.
        ASSERT_TRUE(wait_for_file(run, dir / "frame_1.rgba")) << run.err();
        run.signal_group(SIGINT);
        run_end end = run.wait(60s);
        EXPECT_FALSE(end.timed_out);
        snapshot after = take_snapshot(dir.path);
        if (!c.fake && end.exited && end.status == 0) {
            // The real ffmpeg may have finished first: then the image is complete.
            EXPECT_EQ(e2e::new_entries(before, after), std::vector<std::string>{});
            continue;
        }
        EXPECT_FALSE(end.exited) << "exited with status " << end.status << ": " << run.err();
        EXPECT_EQ(end.status, SIGINT);
        EXPECT_EQ(tool_error_lines(run.err()), std::vector<std::string>{"reelpack: interrupted by SIGINT"}) << run.err();
        EXPECT_EQ(e2e::differences(before, after), "");
        EXPECT_TRUE(started_run::inherited_programs().empty());
    }
}

// A full disk: the clip is refused with the numbers when its frames will
// not fit; a disk that fills while ffmpeg writes, or while the image is
// written, fails the run, and nothing of it remains.
TEST(VideoFaults, AFullDiskLeavesTheDirectoryAsItWas) {
    ASSERT_TRUE(fs::exists("/usr/bin/ffmpeg")) << "this test needs ffmpeg: apt-get install ffmpeg";
    const std::uint64_t disk_size = 24u << 20;
    scratch_dir clips;
    video::make_clip(clips / "clip.mp4", "testsrc2=size=320x240:rate=10:duration=1",
                     {"-c:v", "libx264", "-pix_fmt", "yuv420p"});  // 10 frames: 20 MB at 960x544
    video::make_clip(clips / "short.mp4", "testsrc2=size=320x240:rate=10:duration=0.3",
                     {"-c:v", "libx264", "-pix_fmt", "yuv420p"});  // 3 frames: 6.3 MB at 960x544
    scratch_dir fakes;
    video::write_video_fakes(fakes.path, fakes / "calls.log");
    // A report that gives neither a count nor a duration: nothing to estimate by.
    e2e::write_file(fakes / "vague.json", "{\"streams\": [{\"codec_name\": \"h264\", \"width\": 320, \"height\": 240}]}");
    struct disk_case {
        const char* what;
        std::vector<std::string> args;
        const char* clip;
        std::uint64_t keep_free;
        bool fake;
        std::string message, hint;
    };
    const disk_case cases[] = {
        {"refused before decoding", {"-sv", "clip.mp4"}, "clip.mp4", 8u << 20, false,
         "\"clip.mp4\" gives 10 raw frames of 2088960 bytes, 21 MB, but the working directory has ",
         "-fps=N, -start=T and -duration=T make fewer frames"},
        {"the disk fills while ffmpeg writes", {"-sv", "clip.mp4"}, "clip.mp4", 3u << 20, true,
         "ffmpeg failed to decode \"clip.mp4\" (exit status 1)",
         "the working directory's file system has only "},
        {"the disk fills while the image is written", {"-sv", "short.mp4", "-nocompress"}, "short.mp4", 7u << 20, false,
         "boot_animation.img", ""},
        // With -parallel the window of raw frames counts, all ten here.
        {"refused before decoding, -parallel", {"-sv", "clip.mp4", "-parallel"}, "clip.mp4", 8u << 20, false,
         "\"clip.mp4\" needs room for 10 raw frames at a time, of 2088960 bytes, 21 MB, but the working directory "
         "has ",
         "-fps=N, -start=T and -duration=T make fewer frames"},
        {"the disk fills while ffmpeg writes, -parallel", {"-sv", "clip.mp4", "-parallel"}, "clip.mp4", 3u << 20, true,
         "ffmpeg failed to decode \"clip.mp4\" (exit status 1)", "the working directory's file system has only "},
    };
    for (const disk_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir outer;
        fs::path dir = outer / "disk";
        small_tmpfs disk(dir, disk_size);
        ASSERT_TRUE(disk.mounted()) << disk.why_not();
        fs::copy_file(clips / c.clip, dir / c.clip);
        e2e::write_file(dir / "boot_animation.img", e2e::random_bytes(20000, 5));
        fill_file_system(dir / "filler", c.keep_free);
        snapshot before = take_snapshot(dir);
        e2e::run_options options;
        if (c.fake) {
            options.path_prefix = {fakes.path};
            options.env = {{"FAKE_PROBE_JSON", (fakes / "vague.json").string()}, {"FAKE_FFMPEG_FRAMES", "3"}};
        }
        e2e::run_result r = e2e::run_reelpack(dir, c.args, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        expect_one_error_line(r.err, c.message, c.hint);
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir)), "");
    }
}

// Raw frames that an earlier, killed run left: a failed video run removes
// those that ffmpeg wrote over (they are the run's own now) and leaves the
// others as they were.
TEST(VideoFaults, AFailedRunLeavesTheEarlierRunsFramesThatFfmpegDidNotWrite) {
    scratch_dir fakes;
    video::write_video_fakes(fakes.path, fakes / "calls.log");
    scratch_dir dir;
    e2e::write_file(dir / "clip.mp4", "a clip, as far as the fakes care");
    e2e::write_file(dir / "boot_animation.img", "an earlier image");
    for (int n = 0; n < 8; ++n) {
        const fs::path frame = dir / ("frame_" + std::to_string(n) + ".rgba");
        e2e::write_file(frame, e2e::random_bytes(2088960, static_cast<unsigned>(n + 1)));
        fs::last_write_time(frame, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    }
    // With -parallel the frames that ffmpeg wrote are compressed while it
    // runs; its failure still removes them and their .gz files.
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "-parallel" : "one program at a time");
        scratch_dir run_dir;
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            fs::copy_file(entry.path(), run_dir / entry.path().filename());
            fs::last_write_time(run_dir / entry.path().filename(), fs::last_write_time(entry.path()));
        }
        snapshot before = take_snapshot(run_dir.path);
        e2e::run_options options;
        options.path_prefix = {fakes.path};
        options.env = {{"FAKE_FFMPEG_FRAMES", "3"}, {"FAKE_FFMPEG_END", "fail"}};
        std::vector<std::string> args = {"-sv", "clip.mp4"};
        if (parallel) args.push_back("-parallel");
        e2e::run_result r = e2e::run_reelpack(run_dir.path, args, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        expect_one_error_line(r.err, "ffmpeg failed to decode \"clip.mp4\" (exit status 7)", "");
        EXPECT_EQ(e2e::differences(before, take_snapshot(run_dir.path)),
                  "missing: frame_0.rgba\nmissing: frame_1.rgba\nmissing: frame_2.rgba\n");
    }
}

}  // namespace
