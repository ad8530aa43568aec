// End-to-end: a GIF with -fps=N shows each of its frames for its own
// delay. Each frame that is on screen is converted once, by the real
// convert behind a logging fake, and repeated by copies; a frame never on
// screen is not converted; the uneven-delay warning is not given.
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <map>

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
        // The image, and with -nocompress its raw frames, one for each
        // animation frame: no other raw or compressed frame and no copy.
        words made = new_entries(before, after);
        std::sort(made.begin(), made.end());
        words expected_made = {"boot_animation.img"};
        if (std::find(c.args.begin(), c.args.end(), "-nocompress") != c.args.end())
            for (std::size_t k = 0; k < c.expected.size(); ++k) expected_made.push_back("frame_" + std::to_string(k) + ".rgba");
        std::sort(expected_made.begin(), expected_made.end());
        EXPECT_EQ(made, expected_made);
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

namespace {

// A GIF of 16x8 frames with these delays (hundredths), each its own colour.
void make_paced_gif(const fs::path& dir, const std::string& name, const std::vector<int>& delays, int w = 16,
                    int h = 8) {
    static const char* colours[] = {"red", "lime", "blue", "white", "yellow"};
    words make = {"-size", std::to_string(w) + "x" + std::to_string(h)};
    for (std::size_t i = 0; i < delays.size(); ++i)
        make.insert(make.end(), {"-delay", std::to_string(delays[i]), std::string("xc:") + colours[i % 5]});
    make.push_back(name);
    convert_by_hand(dir, make);
}

// A paced run that fails, at a conversion, at the compression of a copy or
// of the last one, or because the disk fills while the copies are written,
// ends with status 1 and leaves the directory exactly as it was: none of
// its raw frames, compressed frames or copies, hidden or not.
TEST(GifPacing, AFailedRunLeavesNoneOfItsCopies) {
    struct failure_case {
        std::string what;
        std::map<std::string, std::string> env;
        words args;
        std::string message;
    };
    // 1 + 1 + 20 frames at -fps=10: frame_2.rgba to frame_21.rgba are copies.
    const failure_case cases[] = {
        {"a conversion fails", {{"FAKE_CONVERT_FAIL", "frame_1.rgba"}}, {"-lg", "anim.gif", "-fps=10"}, "convert failed"},
        {"gzip fails on a copy", {{"FAKE_GZIP_FAIL", "frame_5.rgba"}}, {"-lg", "anim.gif", "-fps=10"},
         "gzip failed on \"frame_5.rgba\" (exit status 7)"},
        {"gzip is killed on the last copy", {{"FAKE_GZIP_SIGNAL", "frame_21.rgba"}}, {"-lg", "anim.gif", "-fps=10", "-parallel"},
         "gzip failed on \"frame_21.rgba\" (killed by SIGKILL)"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        logged_tools t;
        make_paced_gif(t.dir.path, "anim.gif", {10, 10, 200});
        write_file(t.dir / "boot_animation.img", "earlier image");
        const snapshot before = take_snapshot(t.dir.path);
        run_result r = t.reelpack(c.args, c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        fault::expect_one_error_line(r.err, c.message);
        EXPECT_EQ(e2e::differences(before, take_snapshot(t.dir.path)), "");
        // The failure came after the copies were made, except at a conversion.
        std::size_t gzips = read_call_log(t.log, "gzip").size();
        if (c.what != "a conversion fails") {
            EXPECT_GE(gzips, 1u);
        }
    }

    // The disk fills once the conversion is done: the copies cannot be
    // written. The fake converter fills the small disk after the last
    // conversion, from outside the working directory.
    scratch_dir outer, bin;
    const fs::path disk = outer / "disk";
    fault::small_tmpfs tmpfs(disk, 4u << 20);
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.why_not();
    const fs::path dir = disk / "work";
    fs::create_directory(dir);
    write_script(bin.path, "convert",
                 "for last in \"$@\"; do :; done\n"
                 "/usr/bin/convert \"$@\" || exit\n"
                 "case \"$last\" in *frame_1.rgba) dd if=/dev/zero of='" + (disk / "filler").string() +
                     "' bs=4096 2>/dev/null;; esac\n"
                 "exit 0\n");
    make_paced_gif(dir, "anim.gif", {10, 10, 200});
    write_file(dir / "boot_animation.img", "earlier image");
    const snapshot before = take_snapshot(dir);
    run_options options;
    options.path_prefix = {bin.path};
    run_result r = run_reelpack(dir, {"-g", "anim.gif", "-fps=10"}, options);
    EXPECT_EQ(r.status, 1) << r.err;
    fault::expect_one_error_line(r.err, "No space left on device");
    EXPECT_TRUE(fs::exists(disk / "filler"));
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir)), "");
}

// A paced run interrupted while it writes its copies (no program runs then)
// ends by the signal and leaves the directory exactly as it was.
TEST(GifPacing, AnInterruptWhileCopyingLeavesNoneOfItsCopies) {
    fault::become_subreaper();
    scratch_dir sources;
    // One frame of 8 MB shown for 1 s: nineteen copies at -fps=20.
    make_paced_gif(sources.path, "big.gif", {100}, 2000, 1000);
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT to the group" : "SIGTERM to the tool");
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            scratch_dir dir;
            fs::copy_file(sources / "big.gif", dir / "big.gif");
            write_file(dir / "boot_animation.img", "earlier image");
            const snapshot before = take_snapshot(dir.path);
            run_options options;
            options.cwd = dir.path;
            // Once some copies are whole, while the next is written.
            auto mid_pacing = [&dir](const std::string& name) {
                return fault::is_pacing_copy(name) && fs::exists(dir / "frame_5.rgba");
            };
            fault::started_run run({"-g", "big.gif", "-fps=20"}, options);
            if (fault::freeze_at_entry(run, dir.path, mid_pacing)) {
                if (signal_number == SIGINT) run.signal_group(SIGINT);
                else run.signal_tool(SIGTERM);
                run.thaw();
            }
            fault::run_end end = run.wait();
            ASSERT_FALSE(end.timed_out);
            if (end.exited) {
                ASSERT_EQ(end.status, 0) << run.err();
                continue;  // finished before it was caught
            }
            caught = true;
            EXPECT_EQ(end.status, signal_number);
            EXPECT_EQ(fault::tool_error_lines(run.err()),
                      words{std::string("reelpack: interrupted by ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM")})
                << run.err();
            EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
        }
        EXPECT_TRUE(caught) << "no run was caught while it wrote its copies";
    }
}

// Paced frames that would not fit on the disk are refused before anything
// is written, with the numbers and a hint that names -fps (and, for frames
// of the GIF's own size larger than the console's, the flags that make them
// smaller); frames that fit pack.
TEST(GifPacing, FramesThatWouldNotFitAreRefusedBeforeTheSplit) {
    struct room_case {
        std::string what;
        words args;
        std::vector<int> delays;
        int w, h;
        std::string message;  // empty: the run succeeds
        std::string hint;
    };
    const std::string fewer = "a lower -fps=N makes fewer frames, and without -fps each frame of the GIF is one frame";
    const room_case cases[] = {
        {"one frame of 655.35 s at 60 a second", {"-sg", "long.gif", "-fps=60"}, {65535}, 16, 8,
         "\"long.gif\" gives 39321 raw frames of 2088960 bytes, 82140 MB, but the working directory has ", fewer},
        {"the same at the strip's size", {"-lg", "long.gif", "-fps=60"}, {65535}, 16, 8,
         "\"long.gif\" gives 39321 raw frames of 491520 bytes, 19328 MB, but the working directory has ", fewer},
        {"frames larger than the screen's", {"-g", "long.gif", "-fps=10", "-nocompress"}, {50, 50}, 1200, 600,
         "\"long.gif\" gives 10 raw frames of 2880000 bytes, 29 MB, but the working directory has ",
         fewer + "; -sg and -lg make smaller ones"},
        {"frames larger than the strip's", {"-g", "long.gif", "-fps=20"}, {100}, 600, 300,
         "\"long.gif\" gives 20 raw frames of 720000 bytes, 15 MB, but the working directory has ",
         fewer + "; -lg makes smaller ones"},
        {"frames that fit", {"-g", "long.gif", "-fps=10"}, {100}, 16, 8, "", ""},
    };
    for (const room_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir outer, bin, sources;
        const fs::path log = bin / "calls.log";
        write_logging_fakes(bin.path, log);
        make_paced_gif(sources.path, "long.gif", c.delays, c.w, c.h);
        const fs::path dir = outer / "disk";
        fault::small_tmpfs disk(dir, 8u << 20);
        ASSERT_TRUE(disk.mounted()) << disk.why_not();
        fs::copy_file(sources / "long.gif", dir / "long.gif");
        write_file(dir / "boot_animation.img", "earlier image");
        const snapshot before = take_snapshot(dir);
        run_options options;
        options.path_prefix = {bin.path};
        run_result r = run_reelpack(dir, c.args, options);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("raw frames of"), std::string::npos) << r.err;
            EXPECT_EQ(video::image_frames(dir / "boot_animation.img").size(), 10u);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        fault::expect_one_error_line(r.err, c.message, c.hint);
        EXPECT_EQ(r.out, "extracting...\n");
        EXPECT_TRUE(read_call_log(log, "convert").empty());
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir)), "");
    }
}

// With -fps the warning about frames of another size counts the image's
// frames, each copy among them, not the GIF's.
TEST(GifPacing, TheFrameSizeWarningCountsTheImagesFrames) {
    struct count_case {
        std::string what;
        std::vector<int> delays;
        words args;
        int records;
    };
    const count_case cases[] = {
        {"1 + 1 + 20", {10, 10, 200}, {"-g", "anim.gif", "-fps=10"}, 22},
        {"one frame of 5 s at 60 a second", {500}, {"-g", "anim.gif", "-fps=60", "-nocompress"}, 300},
        {"short frames dropped", {2, 2, 2, 2, 20}, {"-g", "anim.gif", "-fps=10", "-parallel"}, 3},
        {"without -fps: the GIF's frames", {10, 10, 200}, {"-g", "anim.gif"}, 3},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        make_paced_gif(dir.path, "anim.gif", c.delays);
        const snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(video::image_frames(dir / "boot_animation.img").size(), static_cast<std::size_t>(c.records));
        std::string expected = odd_frames_warning(c.records, c.records, "frame_0.rgba", "anim.gif", 16 * 8 * 4);
        if (c.args.size() == 2) {
            // Uneven delays without -fps are warned of first.
            ASSERT_NE(r.err.find("shown for different times"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), expected);
        } else {
            EXPECT_EQ(r.err, expected);
        }
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
    }
}

}  // namespace
