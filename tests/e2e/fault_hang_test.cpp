// An external program that hangs (a fake that sleeps instead of working).
// The test ends it with a signal, as a user would with kill; the tool then
// reports the program, the file and how it ended, and leaves the directory as
// it was. When the test signals the tool itself instead, the tool passes the
// signal on to the hanging program, stops, removes the run's files and ends
// by that signal.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <thread>

#include "support/fault.h"

namespace {

using namespace fault;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

struct hang_case {
    const char* what;
    std::vector<std::string> args;
    const char* hang_variable;  // FAKE_CONVERT_HANG or FAKE_GZIP_HANG
    const char* hang_on;        // a part of the hanging call's last argument
    int signal_number;
    bool signal_the_tool;   // true: the tool gets the signal, not the program
    std::string message;    // the tool's error line after "reelpack: "
    bool resource_hint = false;  // the error line is followed by the hint about ImageMagick's limits
};

const std::string resource_hint_line =
    "reelpack: hint: ImageMagick may have stopped at one of its resource limits (memory, disk, time, width or "
    "height); \"convert -list resource\" shows them, and ImageMagick's policy.xml sets them\n";

void make_sources(const fs::path& dir) {
    e2e::make_gif(dir / "anim.gif", 3, 24, 16);
    e2e::make_image(dir / "pic0.png", 24, 16, 1);
    e2e::make_image(dir / "pic1.png", 24, 16, 2);
    // A std::string first, not a literal: on that GCC 12 -O3 warns falsely (-Wrestrict in libstdc++).
    for (int i = 0; i < 3; ++i) e2e::write_file(dir / (std::string("r") + std::to_string(i)), e2e::random_bytes(2000, 40 + i));
    e2e::write_file(dir / "boot_animation.img", "earlier image");
}

// Waits until the tool has started the program that hangs: the fake has
// replaced itself with sleep.
pid_t wait_for_hanging_child(started_run& run) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !run.tool_ended()) {
        for (const auto& [pid, name] : run.children())
            if (name == "sleep") return pid;
        std::this_thread::sleep_for(2ms);
    }
    return -1;
}

TEST(HangingProgram, KilledByTheTestIsReportedAndNothingIsLost) {
    become_subreaper();
    const hang_case cases[] = {
        {"splitting", {"-sg", "anim.gif"}, "FAKE_CONVERT_HANG", "frame.png", SIGKILL, false,
         "convert failed to split \"anim.gif\" (killed by SIGKILL)", true},
        {"splitting, no raw frames to keep", {"-g", "anim.gif", "-nocompress"}, "FAKE_CONVERT_HANG", "frame.png",
         SIGTERM, false, "convert failed to split \"anim.gif\" (killed by SIGTERM)", true},
        {"converting a split frame", {"-lg", "anim.gif"}, "FAKE_CONVERT_HANG", "frame_2.rgba", SIGINT, false,
         "convert failed on \"frame-2.png\" (killed by SIGINT)"},
        {"converting a still image", {"-p", "pic%d.png"}, "FAKE_CONVERT_HANG", "frame_1.rgba", SIGKILL, false,
         "convert failed on \"pic1.png\" (killed by SIGKILL)"},
        {"compressing a raw frame", {"-sp", "pic%d.png"}, "FAKE_GZIP_HANG", "frame_1.rgba", SIGKILL, false,
         "gzip failed on \"frame_1.rgba\" (killed by SIGKILL)"},
        {"compressing a raw source file", {"-r", "r%d"}, "FAKE_GZIP_HANG", "r2", SIGHUP, false,
         "gzip failed on \"r2\" (killed by SIGHUP)"},
        {"splitting, the tool stopped", {"-g", "anim.gif"}, "FAKE_CONVERT_HANG", "frame.png", SIGTERM, true,
         "interrupted by SIGTERM"},
        {"converting, the tool stopped", {"-sg", "anim.gif"}, "FAKE_CONVERT_HANG", "frame_1.rgba", SIGINT, true,
         "interrupted by SIGINT"},
        {"compressing, the tool stopped", {"-r", "r%d"}, "FAKE_GZIP_HANG", "r1", SIGHUP, true,
         "interrupted by SIGHUP"},
    };
    int tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir, bin, logs;
        make_sources(dir.path);
        e2e::write_logging_fakes(bin.path, logs / "calls");
        snapshot before = take_snapshot(dir.path);
        e2e::run_options options;
        options.cwd = dir.path;
        options.path_prefix = {bin.path};
        options.env[c.hang_variable] = c.hang_on;
        started_run run(c.args, options);
        pid_t hanging = wait_for_hanging_child(run);
        ASSERT_GT(hanging, 0) << "the program never hung: " << run.err();
        if (c.signal_the_tool) run.signal_tool(c.signal_number);
        else ::kill(hanging, c.signal_number);
        run_end end = run.wait(60s);
        ASSERT_FALSE(end.timed_out) << "the tool did not end after its program did";
        ++tried;
        if (c.signal_the_tool) {
            // Stopped: it ends by the same signal, after its clean-up.
            EXPECT_FALSE(end.exited);
            EXPECT_EQ(end.status, c.signal_number);
        } else {
            EXPECT_TRUE(end.exited);
            EXPECT_EQ(end.status, 1);
        }
        // The fakes print nothing, so the tool's line is all there is.
        EXPECT_EQ(run.err(), "reelpack: " + c.message + "\n" + (c.resource_hint ? resource_hint_line : ""));
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    }
    std::cout << "[ hang ] " << tried << " runs with a program that hung\n";
}

}  // namespace
