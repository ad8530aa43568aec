// A run killed with SIGKILL, which it cannot catch, takes every program
// that it started with it, with the real ffmpeg, convert and gzip: while
// ffmpeg decodes a clip (-sv), while the compressors of -sv -parallel run,
// and while convert splits a GIF (-sg -parallel). At each observed point
// the tool is held (SIGSTOP) and its programs there are stopped too, so that
// none can finish its work on its own before the kill; then the tool gets
// SIGKILL. This process is the subreaper of the run's orphans: within a
// generous bound none of them is left, and the next run in the directory,
// of other content, packs its own frames and nothing else.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace fault;
using e2e::read_file;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

// How long the run's programs may take to end after the kill: they end at
// once; the bound is for a loaded machine.
constexpr auto after_kill_bound = 20s;

// Where a killed run is caught: once the tool has a child running program
// and, when file is not empty, once file stands in the run's directory;
// unless also holds (when given).
struct kill_point {
    std::string file;
    std::function<bool(const fs::path& dir)> unless;
};

struct kill_case {
    const char* name;
    // The killed run, over the red source; the next run, over the blue one.
    std::vector<std::string> killed_args;
    std::vector<std::string> next_args;
    // The program that runs at the points.
    std::string program;
    std::vector<kill_point> points;
    // Writes the red and blue sources into a directory.
    std::function<void(const fs::path&)> make_sources;
    // When not empty, a program that must run at the points as well (and
    // is stopped with the first).
    std::string also = "";
};

// Waits for the point in run; once it has come, holds the tool and stops
// its children that run the program, and returns them (empty when the run
// passed the point without being caught there).
std::vector<pid_t> catch_at(started_run& run, const fs::path& dir, const kill_case& c, const kill_point& point) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.tool_ended()) return {};
        bool there = point.file.empty() || fs::exists(dir / point.file);
        // The children that run the program and, when the case has one,
        // the other program: empty unless both run.
        auto both_running = [&] {
            std::vector<pid_t> found;
            bool other = c.also.empty();
            for (const auto& [pid, name] : processes_with_parent(run.pid())) {
                if (name == c.program || name == c.also) found.push_back(pid);
                if (name == c.also) other = true;
            }
            if (!other || found.size() < (c.also.empty() ? 1u : 2u)) found.clear();
            return found;
        };
        std::vector<pid_t> running;
        if (there) running = both_running();
        if (!running.empty()) {
            if (!run.freeze()) return {};
            // Looked at again with the tool held: it starts no program now.
            running = both_running();
            if (running.empty() || (point.unless && point.unless(dir))) {
                run.thaw();
                if (point.unless && point.unless(dir)) return {};
                continue;
            }
            for (pid_t pid : running) ::kill(pid, SIGSTOP);
            // Each has stopped before the kill comes (a program that has
            // just ended is a zombie, 'Z', and stops nothing).
            for (pid_t pid : running) {
                while (std::chrono::steady_clock::now() < deadline) {
                    char state = process_state(pid);
                    if (state == 'T' || state == 't' || state == 'Z' || state == 0) break;
                    std::this_thread::sleep_for(1ms);
                }
            }
            return running;
        }
        std::this_thread::sleep_for(1ms);
    }
    return {};
}

// The image that the next run makes in a directory of its own sources alone.
std::string reference_image(const kill_case& c) {
    scratch_dir dir;
    c.make_sources(dir.path);
    e2e::run_options options;
    options.deadline = 60s;
    e2e::run_result r = e2e::run_reelpack(dir.path, c.next_args, options);
    if (r.status != 0) throw std::runtime_error(std::string("the reference run failed: ") + r.err);
    return read_file(dir / "boot_animation.img");
}

void kill_at_each_point(const kill_case& c) {
    become_subreaper();
    for (const char* program : {"/usr/bin/ffmpeg", "/usr/bin/convert", "/bin/gzip"})
        ASSERT_TRUE(fs::exists(program)) << "this test needs " << program
                                         << ": apt-get install ffmpeg imagemagick gzip";
    const std::string reference = reference_image(c);
    const std::vector<std::string> reference_frames = [&] {
        scratch_dir dir;
        e2e::write_file(dir / "boot_animation.img", reference);
        return video::image_frames(dir / "boot_animation.img");
    }();
    ASSERT_FALSE(reference_frames.empty());
    constexpr int repetitions = 2;
    for (std::size_t p = 0; p < c.points.size(); ++p) {
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            SCOPED_TRACE(std::string(c.name) + ", point " + std::to_string(p) +
                         (c.points[p].file.empty() ? " (the program's start)" : " (" + c.points[p].file + ")") +
                         ", repetition " + std::to_string(repetition));
            bool caught = false;
            // A run that passed the point before it could be held there is
            // run again; a few attempts catch it even on a loaded machine.
            for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
                scratch_dir dir;
                c.make_sources(dir.path);
                e2e::write_file(dir / "notes.txt", "the user's own file\n");
                const snapshot before = take_snapshot(dir.path);
                e2e::run_options options;
                options.cwd = dir.path;
                started_run run(c.killed_args, options);
                const std::vector<pid_t> stopped = catch_at(run, dir.path, c, c.points[p]);
                if (stopped.empty()) {
                    run.wait(60s);
                    continue;
                }
                caught = true;
                run.signal_tool(SIGKILL);
                run.thaw();
                const run_end end = run.wait(after_kill_bound);
                // The first run that leaves a program behind ends the test.
                ASSERT_FALSE(end.timed_out) << "a program of the killed run was still there "
                                            << after_kill_bound.count() << " s after the kill";
                EXPECT_FALSE(end.exited);
                EXPECT_EQ(end.status, SIGKILL);
                for (pid_t pid : stopped) {
                    errno = 0;
                    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << c.program << " " << pid << " still there";
                }
                EXPECT_TRUE(started_run::inherited_programs().empty());

                // The user moves away what the killed run left (its working
                // names); whatever wrote them has gone, so nothing comes back.
                for (const std::string& name : e2e::new_entries(before, take_snapshot(dir.path))) {
                    EXPECT_TRUE(is_working_name(name, {})) << "the killed run left " << name;
                    fs::remove(dir / name);
                }
                EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");

                e2e::run_options next_options;
                next_options.deadline = 60s;
                e2e::run_result next = e2e::run_reelpack(dir.path, c.next_args, next_options);
                EXPECT_EQ(next.status, 0) << next.err;
                EXPECT_EQ(next.err, "");
                const std::string image = read_file(dir / "boot_animation.img");
                EXPECT_TRUE(image == reference) << "the next run's image is not its own frames alone";
                if (image != reference) {
                    e2e::write_file(dir / "seen.img", image);
                    EXPECT_EQ(video::image_frames(dir / "seen.img").size(), reference_frames.size());
                    fs::remove(dir / "seen.img");
                }
                const snapshot after = take_snapshot(dir.path);
                EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
                for (const std::string& name : e2e::new_entries(before, after))
                    EXPECT_TRUE(name == "boot_animation.img" || is_working_name(name, {})) << name;
            }
            EXPECT_TRUE(caught) << "no run was caught at the point in 5 attempts";
        }
    }
}

// A clip of a solid colour, small and quick to decode; -sv scales it up.
void make_solid_clip(const fs::path& path, const std::string& colour, const std::string& duration) {
    video::make_clip(path, "color=c=" + colour + ":size=64x36:rate=25:duration=" + duration,
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// Made once for every run of a test, then copied.
const fs::path& clip_sources() {
    static scratch_dir dir;
    static const bool made = [] {
        make_solid_clip(dir / "red.mp4", "red", "1.6");
        make_solid_clip(dir / "blue.mp4", "blue", "0.4");
        return true;
    }();
    (void)made;
    return dir.path;
}

void copy_clips(const fs::path& to) {
    for (const char* name : {"red.mp4", "blue.mp4"}) fs::copy_file(clip_sources() / name, to / name);
}

TEST(KilledRun, WhileFfmpegDecodesItsProgramsEndAndTheNextRunPacksItsOwnFrames) {
    kill_at_each_point({"-sv",
                        {"-sv", "red.mp4"},
                        {"-sv", "blue.mp4", "-nocompress"},
                        "ffmpeg",
                        {{"", {}}, {"frame_3.rgba", {}}, {"frame_15.rgba", {}}},
                        copy_clips});
}

TEST(KilledRun, WhileParallelCompressorsRunTheyEndAndTheNextRunPacksItsOwnFrames) {
    kill_at_each_point({"-sv -parallel",
                        {"-sv", "red.mp4", "-parallel"},
                        {"-sv", "blue.mp4", "-parallel", "-nocompress"},
                        "gzip",
                        {{"", {}}, {"frame_8.rgba.gz", {}}, {"frame_25.rgba.gz", {}}},
                        copy_clips});
}

// A longer clip than the window of raw frames, so that ffmpeg still
// decodes (or is held) while the first frames are compressed.
void copy_long_clips(const fs::path& to) {
    static scratch_dir dir;
    static const bool made = [] {
        make_solid_clip(dir / "red.mp4", "red", "6");
        return true;
    }();
    (void)made;
    fs::copy_file(dir / "red.mp4", to / "red.mp4");
    fs::copy_file(clip_sources() / "blue.mp4", to / "blue.mp4");
}

// With -parallel a clip's frames are compressed while ffmpeg decodes: the
// run is killed with both at work.
TEST(KilledRun, WhileFfmpegDecodesAndCompressorsRunTheyAllEnd) {
    kill_at_each_point({"-sv -parallel, decoding and compressing",
                        {"-sv", "red.mp4", "-parallel"},
                        {"-sv", "blue.mp4", "-parallel", "-nocompress"},
                        "gzip",
                        {{"frame_1.rgba", {}}, {"frame_2.rgba.gz", {}}, {"frame_20.rgba.gz", {}}},
                        copy_long_clips,
                        "ffmpeg"});
}

// A GIF of noise, whose split takes long enough to be caught in it.
const fs::path& gif_sources() {
    static scratch_dir dir;
    static const bool made = [] {
        std::vector<std::string> args = {"-size", "480x272"};
        for (int i = 0; i < 16; ++i) args.push_back("xc:red");
        args.insert(args.end(), {"+noise", "Random", "-set", "delay", "10", "red.gif"});
        e2e::convert_by_hand(dir.path, args);
        e2e::make_gif(dir / "blue.gif", 3, 48, 27);
        return true;
    }();
    (void)made;
    return dir.path;
}

void copy_gifs(const fs::path& to) {
    for (const char* name : {"red.gif", "blue.gif"}) fs::copy_file(gif_sources() / name, to / name);
}

// The split has not yet given way to the frames' conversions.
bool conversions_begun(const fs::path& dir) { return fs::exists(dir / "frame_0.rgba"); }

TEST(KilledRun, DuringAGifSplitItsProgramsEndAndTheNextRunPacksItsOwnFrames) {
    kill_at_each_point({"-sg -parallel",
                        {"-sg", "red.gif", "-parallel"},
                        {"-sg", "blue.gif", "-parallel", "-nocompress"},
                        "convert",
                        {{"", conversions_begun}, {"frame-1.png", conversions_begun}, {"frame-9.png", conversions_begun}},
                        copy_gifs});
}

}  // namespace
