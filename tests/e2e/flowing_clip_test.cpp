// A -parallel clip run compresses each frame while ffmpeg decodes, with
// the real ffmpeg and gzip: its working directory holds at most the image
// and a window of raw frames (three a CPU), so it packs in less room than
// its raw frames take, where a sequential run is refused; and when what the
// frames compressed so far predict passes the room, it stops cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/e2e.h"
#include "support/fault.h"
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

}  // namespace
