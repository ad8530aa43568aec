// A -parallel clip run compresses each frame while ffmpeg decodes, with
// the real ffmpeg and gzip: its working directory holds at most the image
// and a window of raw frames (three a CPU), so it packs in less room than
// its raw frames take, where a sequential run is refused; and when what the
// frames compressed so far predict passes the room, it stops cleanly. The
// last frames go to gzip once ffmpeg's final progress block has come, before
// ffmpeg has exited; an ffmpeg that fails after that block still fails the
// run as a decode failure and leaves nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/time_limit.h"
#include "support/video.h"

namespace {

using namespace fault;
using e2e::read_file;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

constexpr std::uint64_t screen_frame = 960 * 544 * 4;

std::uint64_t online_cpus() { return static_cast<std::uint64_t>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))); }

// The bytes of the regular files in dir now; files that vanish while they
// are counted count nothing.
std::uint64_t bytes_in(const fs::path& dir) {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code size_error;
        const std::uintmax_t size = fs::file_size(it->path(), size_error);
        if (!size_error) total += size;
    }
    return total;
}

e2e::run_result reelpack_in(const fs::path& dir, const std::vector<std::string>& args) {
    e2e::run_options options;
    options.cwd = dir;
    std::vector<std::string> argv = {e2e::reelpack_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run(e2e::reelpack_binary(), argv, options);
}

// A clip of frames frames at ten a second, made once in dir, with a fixed
// modification time (which gzip stores for every frame).
fs::path make_timed_clip(const fs::path& dir, const std::string& source, std::uint64_t frames,
                         const std::vector<std::string>& encoding, const std::string& filters = "") {
    video::require_ffmpeg();
    const fs::path clip = dir / "clip.mp4";
    video::make_clip(clip,
                     source + ":rate=10:duration=" + std::to_string(frames / 10) + "." + std::to_string(frames % 10) +
                         filters,
                     encoding);
    fs::last_write_time(clip, fs::file_time_type::clock::now() - std::chrono::hours(24));
    return clip;
}

void copy_clip(const fs::path& clip, const fs::path& to) {
    fs::copy_file(clip, to / "clip.mp4");
    fs::last_write_time(to / "clip.mp4", fs::last_write_time(clip));
}

// The run packs in a file system with room for the image and the window of
// raw frames but not for every raw frame, and makes the image that it
// makes with room to spare; a sequential run there is refused, as before.
// Sampled while the run lasts, the directory never holds more than the
// clip, the image and the window (a compressed frame goes once the image
// holds it).
TEST(FlowingClip, PacksInLessRoomThanItsRawFramesAndStaysWithinTheWindow) {
    const std::uint64_t cpus = online_cpus();
    const std::uint64_t window = 3 * cpus * screen_frame;
    const std::uint64_t frames = 6 * cpus + 12;
    scratch_dir sources;
    const fs::path clip = make_timed_clip(sources.path, "testsrc2=size=64x48", frames,
                                          {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});

    scratch_dir roomy;
    copy_clip(clip, roomy.path);
    e2e::run_result reference = reelpack_in(roomy.path, {"-sv", "clip.mp4", "-parallel"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string image = read_file(roomy / "boot_animation.img");
    ASSERT_EQ(e2e::parse_image(image).records.size(), frames);

    // Each compressed frame is removed once the image holds it. A quarter of
    // the image more: the first frames' size, from which the run predicts
    // the rest, is some 10% over the clip's mean; and a few pages for the
    // file system's own.
    const std::uint64_t clip_bytes = fs::file_size(clip);
    const std::uint64_t room = image.size() + image.size() / 4 + window + clip_bytes + 4 * 1024 * 1024;
    ASSERT_LT(room, frames * screen_frame) << "the clip's raw frames must not fit in the room";
    scratch_dir outer;
    const fs::path dir = outer / "disk";
    small_tmpfs disk(dir, room);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    copy_clip(clip, dir);
    const snapshot before = take_snapshot(dir);

    e2e::run_result refused = reelpack_in(dir, {"-sv", "clip.mp4"});
    EXPECT_EQ(refused.status, 1);
    expect_one_error_line(refused.err, "\"clip.mp4\" gives " + std::to_string(frames) + " raw frames of 2088960 bytes",
                          "-fps=N, -start=T and -duration=T make fewer frames");
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir)), "");

    e2e::run_options options;
    options.cwd = dir;
    started_run run({"-sv", "clip.mp4", "-parallel"}, options);
    std::uint64_t peak = 0;
    while (!run.tool_ended()) {
        peak = std::max(peak, bytes_in(dir));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const run_end end = run.wait(std::chrono::seconds(120));
    ASSERT_TRUE(end.exited) << run.err();
    ASSERT_EQ(end.status, 0) << run.err();
    EXPECT_EQ(run.out(), reference.out);
    EXPECT_EQ(read_file(dir / "boot_animation.img"), image);
    EXPECT_EQ(e2e::new_entries(before, take_snapshot(dir)), std::vector<std::string>{"boot_animation.img"});
    EXPECT_LE(peak, clip_bytes + image.size() + window) << "the directory held more than the image and the window";
}

// A clip of noise compresses badly: its window of raw frames fits, but the
// first compressed frames predict more than the room. The run stops at
// once, before ffmpeg has ended (it is held after a few frames), saying
// what it needs and what it has, and leaves the directory as it was.
TEST(FlowingClip, StopsCleanlyWhenThePredictionPassesTheRoom) {
    const std::uint64_t cpus = online_cpus();
    const std::uint64_t each = 320 * 240 * 4;
    const std::uint64_t frames = 12 * cpus + 20;
    scratch_dir sources;
    const fs::path clip =
        make_timed_clip(sources.path, "nullsrc=size=320x240", frames,
                        {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p"},
                        ",geq=random(1)*255:random(2)*255:random(3)*255");
    // Room for the window and a little more, less than half the raw
    // frames; the clip stays outside.
    const std::uint64_t room = 4 * cpus * each + 4 * 1024 * 1024;
    ASSERT_LT(room, frames * each / 2);
    scratch_dir outer;
    const fs::path dir = outer / "disk";
    small_tmpfs disk(dir, room);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    e2e::write_file(dir / "boot_animation.img", "an earlier image");
    const snapshot before = take_snapshot(dir);
    const snapshot sources_before = take_snapshot(sources.path);

    e2e::run_result r = reelpack_in(dir, {"-v", clip.string(), "-parallel"});
    EXPECT_EQ(r.status, 1);
    std::string needs = "\"";
    needs += clip.string();
    needs += "\" needs about ";
    expect_one_error_line(r.err, needs,
                          "-fps=N, -start=T and -duration=T make fewer frames; -sv and -lv make smaller ones");
    EXPECT_NE(r.err.find(" compressed frames as predicted from the first"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", but it has "), std::string::npos) << r.err;
    std::string transcript = "extracting...\nwait ( ";
    transcript += clip.string();
    transcript += " )\n";
    EXPECT_EQ(r.out, transcript);
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir)), "");
    EXPECT_EQ(e2e::differences(sources_before, take_snapshot(sources.path)), "");
}

// Stand-ins for ffmpeg and gzip, first on PATH, that run the real ones.
// The stand-in ffmpeg runs the decode into raw frames as a child, which
// writes its progress report straight into the pipe that the tool gave the
// stand-in as standard output, as it comes; once the real ffmpeg has ended,
// and so has written everything, the stand-in waits, still running, until
// the stand-in gzip has been started on the clip's last raw frame, for at
// least 60 seconds (only so that a tool that never starts it fails the test
// rather than hangs it). It notes in the log directory whether the marker
// came ("came") or the limit passed ("limit passed"), then exits with the
// real ffmpeg's status, or with status 1 when told to fail. Any other call
// of ffmpeg is the real one's. The environment steers them:
//   STANDIN_LOG         the log directory
//   STANDIN_LAST_FRAME  the last raw frame's name, frame_N.rgba
//   STANDIN_WAIT        when set, the stand-in ffmpeg waits as above
//   STANDIN_END         "fail": the stand-in ffmpeg exits with status 1;
//                       "cut": as a full disk does, the last frame is cut
//                       short before ffmpeg's last progress block comes
//                       (the real ffmpeg's report is held back until then),
//                       and after the block come enough lines that the
//                       stand-in can write them only once the tool has read
//                       the block; then it exits with status 1
struct last_frame_stand_ins {
    scratch_dir bin;
    scratch_dir log;
    last_frame_stand_ins() {
        e2e::write_script(bin.path, "ffmpeg",
                          "for last in \"$@\"; do :; done\n"
                          "if [ \"$last\" != 'frame_%d.rgba' ]; then exec /usr/bin/ffmpeg \"$@\"; fi\n"
                          "if [ \"$STANDIN_END\" = cut ]; then\n"
                          "  /usr/bin/ffmpeg \"$@\" > \"$STANDIN_LOG/progress\" || exit 9\n"
                          "  truncate -s 1000 \"$STANDIN_LAST_FRAME\" || exit 9\n"
                          "  cat \"$STANDIN_LOG/progress\"\n"
                          "  yes padding=0 | head -n 40000\n"
                          "  exit 1\n"
                          "fi\n"
                          "/usr/bin/ffmpeg \"$@\"\n"
                          "status=$?\n"
                          "if [ -n \"$STANDIN_WAIT\" ]; then\n"
                          "  result='limit passed'\n"
                          "  tries=0\n"
                          "  while [ $tries -lt 6000 ]; do\n"
                          "    if [ -e \"$STANDIN_LOG/last-frame-compressing\" ]; then result=came; break; fi\n"
                          "    tries=$((tries + 1))\n"
                          "    sleep 0.01\n"
                          "  done\n"
                          "  printf '%s\\n' \"$result\" > \"$STANDIN_LOG/ffmpeg-waited\" || exit 9\n"
                          "fi\n"
                          "if [ \"$STANDIN_END\" = fail ]; then exit 1; fi\n"
                          "exit $status\n");
        e2e::write_script(bin.path, "gzip",
                          "for last in \"$@\"; do :; done\n"
                          "if [ -n \"$STANDIN_LAST_FRAME\" ] && [ \"$last\" = \"$STANDIN_LAST_FRAME\" ]; then\n"
                          "  : > \"$STANDIN_LOG/last-frame-compressing\" || exit 9\n"
                          "fi\n"
                          "exec /usr/bin/gzip \"$@\"\n");
    }
    e2e::run_options options(const fs::path& dir, std::int64_t frames, bool wait, bool fail,
                             bool cut = false) const {
        e2e::run_options o;
        o.cwd = dir;
        o.path_prefix = {bin.path};
        o.env = {{"STANDIN_LOG", log.path.string()},
                 {"STANDIN_LAST_FRAME", "frame_" + std::to_string(frames - 1) + ".rgba"}};
        if (wait) o.env["STANDIN_WAIT"] = "1";
        if (fail) o.env["STANDIN_END"] = "fail";
        if (cut) o.env["STANDIN_END"] = "cut";
        return o;
    }
    // What the stand-in ffmpeg noted of its wait; "" when it did not wait.
    std::string waited() const {
        const fs::path note = log / "ffmpeg-waited";
        return fs::exists(note) ? read_file(note) : "";
    }
};

void require_real_programs() {
    video::require_ffmpeg();
    ASSERT_TRUE(fs::exists("/usr/bin/gzip")) << "this test needs /usr/bin/gzip: apt-get install gzip";
}

// A clip of six frames of 64x48, each its own picture.
fs::path make_short_clip(const fs::path& dir) {
    return make_timed_clip(dir, "testsrc2=size=64x48", 6,
                           {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// A directory with the clip and a file of the user's.
void fill_run_dir(const fs::path& clip, const fs::path& dir) {
    copy_clip(clip, dir);
    e2e::write_file(dir / "notes.txt", "the user's own file\n");
}

// Waits for the tool itself to end (a run that hangs is stopped after the
// limit by run.wait). Once it has ended, a program that it left would now
// be this process's child as the subreaper: none may be.
run_end end_of_run(started_run& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!run.tool_ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (run.tool_ended()) {
        EXPECT_EQ(started_run::inherited_programs(), std::vector<pid_t>{}) << "a program was left";
    }
    const run_end end = run.wait(std::chrono::seconds(20));
    EXPECT_FALSE(end.timed_out) << "the run did not end";
    return end;
}

// What both tests of the last frame start with: a time limit (a run that
// never compresses the last frame early ends after the stand-in's 60
// seconds; a hang is stopped well within it), the real programs, and the
// clip in a folder of its own, beside the stand-ins.
struct last_frame_checks {
    last_frame_checks() {
        unit_test::limit_this_test(std::chrono::seconds(240));
        require_real_programs();
        become_subreaper();
    }
};
struct last_frame_setup : last_frame_checks {
    scratch_dir sources;
    const fs::path clip = make_short_clip(sources.path);
    const snapshot sources_before = take_snapshot(sources.path);
    const last_frame_stand_ins stand_ins;
    void expect_sources_unchanged() const {
        EXPECT_EQ(e2e::differences(sources_before, take_snapshot(sources.path)), "");
    }
};

// The last frame goes to gzip once ffmpeg has written its final progress
// block, while ffmpeg is still running: the stand-in ffmpeg stays until its
// gzip has begun. The run is that of the real programs: its image and
// standard output are those of the same run without -parallel.
TEST(FlowingClip, TheLastFrameIsCompressedBeforeFfmpegHasExited) {
    const last_frame_setup setup;
    const fs::path& clip = setup.clip;
    const last_frame_stand_ins& stand_ins = setup.stand_ins;
    // Every frame as it comes, and, with -fps, the frames that ffmpeg's fps
    // filter gives (three of the six here) without -fps_mode passthrough.
    const std::vector<std::vector<std::string>> cases = {{"-sv", "clip.mp4"}, {"-lv", "clip.mp4", "-fps=5"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        scratch_dir sequential_dir;
        fill_run_dir(clip, sequential_dir.path);
        const e2e::run_result sequential = reelpack_in(sequential_dir.path, args);
        ASSERT_EQ(sequential.status, 0) << sequential.err;
        const std::string image = read_file(sequential_dir / "boot_animation.img");
        const auto frames = static_cast<std::int64_t>(e2e::parse_image(image).records.size());
        ASSERT_GE(frames, 2);

        scratch_dir dir;
        fill_run_dir(clip, dir.path);
        const snapshot before = take_snapshot(dir.path);
        fs::remove(stand_ins.log / "last-frame-compressing");
        fs::remove(stand_ins.log / "ffmpeg-waited");
        std::vector<std::string> parallel_args = args;
        parallel_args.push_back("-parallel");
        started_run run(parallel_args, stand_ins.options(dir.path, frames, true, false));
        const run_end end = end_of_run(run);
        // Noted by the stand-in while it ran: a run that takes the last
        // frame only once ffmpeg has exited never gets there.
        ASSERT_EQ(stand_ins.waited(), "came\n") << "the last frame's gzip did not begin while ffmpeg ran";
        ASSERT_TRUE(end.exited) << run.err();
        ASSERT_EQ(end.status, 0) << run.err();
        EXPECT_EQ(run.out(), sequential.out);
        EXPECT_EQ(run.err(), sequential.err);
        EXPECT_TRUE(read_file(dir / "boot_animation.img") == image) << "the image differs from the run's without -parallel";
        const snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(e2e::new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
    setup.expect_sources_unchanged();
}

// ffmpeg writes its final progress block and then fails, once the last
// frame's gzip has begun: the run fails as a run without -parallel does
// when ffmpeg fails, with the same lines, and leaves the directory as it
// was (no raw frame, no .gz, no temporary image), and no program of it is
// left.
TEST(FlowingClip, FfmpegFailingAfterItsLastProgressBlockFailsTheRunAndLeavesNothing) {
    const last_frame_setup setup;
    const fs::path& clip = setup.clip;
    const last_frame_stand_ins& stand_ins = setup.stand_ins;
    const std::vector<std::string> args = {"-sv", "clip.mp4"};

    // The clip's frames, from a run of the real programs.
    scratch_dir counted;
    fill_run_dir(clip, counted.path);
    const e2e::run_result complete = reelpack_in(counted.path, args);
    ASSERT_EQ(complete.status, 0) << complete.err;
    const auto frames =
        static_cast<std::int64_t>(e2e::parse_image(read_file(counted / "boot_animation.img")).records.size());
    ASSERT_GE(frames, 2);

    // The same failing ffmpeg without -parallel, where it fails before any
    // compression.
    scratch_dir sequential_dir;
    fill_run_dir(clip, sequential_dir.path);
    e2e::write_file(sequential_dir / "boot_animation.img", "an earlier image");
    const snapshot sequential_before = take_snapshot(sequential_dir.path);
    e2e::run_options sequential_options = stand_ins.options(sequential_dir.path, frames, false, true);
    std::vector<std::string> argv = {e2e::reelpack_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const e2e::run_result sequential = e2e::run(e2e::reelpack_binary(), argv, sequential_options);
    ASSERT_EQ(sequential.status, 1) << sequential.err;
    expect_one_error_line(sequential.err, "ffmpeg failed to decode \"clip.mp4\" (exit status 1)");
    EXPECT_FALSE(fs::exists(stand_ins.log / "last-frame-compressing"));
    EXPECT_EQ(e2e::differences(sequential_before, take_snapshot(sequential_dir.path)), "");

    scratch_dir dir;
    fill_run_dir(clip, dir.path);
    e2e::write_file(dir / "boot_animation.img", "an earlier image");
    const snapshot before = take_snapshot(dir.path);
    std::vector<std::string> parallel_args = args;
    parallel_args.push_back("-parallel");
    started_run run(parallel_args, stand_ins.options(dir.path, frames, true, true));
    const run_end end = end_of_run(run);
    ASSERT_EQ(stand_ins.waited(), "came\n") << "the last frame's gzip did not begin while ffmpeg ran";
    EXPECT_TRUE(end.exited) << run.err();
    EXPECT_EQ(end.status, 1) << run.err();
    expect_one_error_line(run.err(), "ffmpeg failed to decode \"clip.mp4\" (exit status 1)");
    EXPECT_EQ(run.err(), sequential.err);
    EXPECT_EQ(run.out(), sequential.out);
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    setup.expect_sources_unchanged();
}

}  // namespace

// ffmpeg writes its last progress block also after a write that failed (a
// full disk), with that frame cut short, and then fails: the run says
// ffmpeg's failure, as a run without -parallel does, not the cut frame's
// size, and leaves the directory as it was.
TEST(FlowingClip, AFrameCutShortBeforeFfmpegsLastBlockFailsAsFfmpegsFailure) {
    const last_frame_setup setup;
    const std::vector<std::string> args = {"-sv", "clip.mp4"};
    scratch_dir counted;
    fill_run_dir(setup.clip, counted.path);
    const e2e::run_result complete = reelpack_in(counted.path, args);
    ASSERT_EQ(complete.status, 0) << complete.err;
    const auto frames =
        static_cast<std::int64_t>(e2e::parse_image(read_file(counted / "boot_animation.img")).records.size());

    e2e::run_result runs[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
        SCOPED_TRACE(parallel ? "-parallel" : "without -parallel");
        scratch_dir dir;
        fill_run_dir(setup.clip, dir.path);
        const snapshot before = take_snapshot(dir.path);
        std::vector<std::string> run_args = args;
        if (parallel) run_args.push_back("-parallel");
        started_run run(run_args, setup.stand_ins.options(dir.path, frames, false, false, true));
        const run_end end = end_of_run(run);
        ASSERT_TRUE(end.exited) << run.err();
        EXPECT_EQ(end.status, 1) << run.err();
        runs[parallel].out = run.out();
        runs[parallel].err = run.err();
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    }
    EXPECT_EQ(runs[0].err, "reelpack: ffmpeg failed to decode \"clip.mp4\" (exit status 1)\n");
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(runs[1].out, runs[0].out);
    setup.expect_sources_unchanged();
}
