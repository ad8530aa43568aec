// Ctrl-C in the middle of a run: SIGINT to the run's process group, as a
// terminal sends it. The tool stops, removes its temporary image and every
// working file of the run, says so in one line on standard error and ends
// by SIGINT, so that a calling shell loop stops too; the earlier image and
// the user's files stay as they were.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "support/fault.h"

namespace {

using namespace fault;
using e2e::read_file;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

const char* const interrupted_line = "reelpack: interrupted by SIGINT";

// A run that ended after Ctrl-C: either it was stopped, and the directory is
// exactly as before, or it had already written its image, and the directory
// holds what a complete run leaves.
void check_after_ctrl_c(const prepared_scenario& p, const fs::path& dir, const snapshot& before, const run_end& end,
                        const std::string& err, bool may_have_finished) {
    snapshot after = take_snapshot(dir);
    if (may_have_finished && end.exited && end.status == 0) {
        EXPECT_TRUE(is_complete_image(read_file(dir / "boot_animation.img"), p.complete_image()));
        snapshot users = before;
        users.erase("boot_animation.img");
        EXPECT_EQ(e2e::changed_entries(users, after), "");
        EXPECT_EQ(e2e::new_entries(before, after), p.left_by_complete_run());
        return;
    }
    EXPECT_FALSE(end.exited) << "exited with status " << end.status;
    EXPECT_EQ(end.status, SIGINT);
    EXPECT_EQ(tool_error_lines(err), std::vector<std::string>{interrupted_line}) << err;
    // Whatever the programs printed comes before the tool's last word.
    std::string last = std::string(interrupted_line) + "\n";
    EXPECT_TRUE(err.size() >= last.size() && err.compare(err.size() - last.size(), last.size(), last) == 0) << err;
    EXPECT_EQ(e2e::changed_entries(before, after), "");
    EXPECT_EQ(e2e::new_entries(before, after), std::vector<std::string>{});
}

class CtrlCAtEveryStep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CtrlCAtEveryStep, StopsCleansUpAndKeepsTheEarlierImage) {
    become_subreaper();
    prepared_scenario p(small_scenarios()[GetParam()]);

    // As each program starts, and once it has ended, deterministically.
    int at_calls = at_each_program_call(p, "INT", [&](const fs::path& dir, const snapshot& before,
                                                      const run_end& end, started_run& run) {
        check_after_ctrl_c(p, dir, before, end, run.err(), false);
        // The fakes print nothing, so the tool's line is all there is.
        EXPECT_EQ(run.err(), std::string(interrupted_line) + "\n");
    });

    // With the real programs, which get the signal too, while each line of
    // the transcript is the last one printed. A run signalled before it had
    // added its last record must stop; a later one may finish instead.
    int stopped = 0;
    std::map<std::string, int> stages_caught;
    int tried = at_each_transcript_line(
        p, false, [](started_run& run) { run.signal_group(SIGINT); },
        [&](const fs::path& dir, const snapshot& before, const run_end& end, started_run& run,
            const signal_moment& moment) {
            if (!end.exited && end.status == SIGINT) ++stopped;
            if (moment.mid_way && !end.exited && end.status == SIGINT) ++stages_caught[moment.stage];
            check_after_ctrl_c(p, dir, before, end, run.err(), !moment.mid_way);
        });
    // The tool writes its transcript out before each program it starts, so
    // a stage's opening line appears while its first program is still to
    // run, and a stage caught in no run is run again with the signal as soon
    // as that line is there: some run in each stage that runs programs is
    // signalled mid-way. A run without programs writes its transcript out
    // only just before the rename and so is never signalled mid-way.
    for (const std::string& stage : stages_with_programs(p.which()))
        EXPECT_GE(stages_caught[stage], 1) << "no run was stopped mid-way in " << stage;
    std::cout << "[ ctrl-c ] " << p.which().name << ": " << at_calls << " at program calls, " << stopped << " of "
              << tried << " during the transcript stopped the run, caught mid-way in";
    for (const auto& [stage, runs] : stages_caught) std::cout << " " << stage << " " << runs;
    std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, CtrlCAtEveryStep, ::testing::Range<std::size_t>(0, small_scenarios().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return small_scenarios()[info.param].name;
                         });

// While the image is being written no program runs; the tool notices the
// signal between copies and removes the temporary image and the .gz files.
TEST(CtrlCWhileWritingTheImage, RemovesTheTemporaryImageAndTheCompressedFrames) {
    become_subreaper();
    int stopped_total = 0;
    for (const auto& c : big_raw_cases()) {
        SCOPED_TRACE(c.name);
        std::size_t frame_size = c.frame_size;
        scenario s = big_raw_scenario(c, 900);
        prepared_scenario p(s);
        bool stopped = false;
        for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
            scratch_dir dir;
            p.fill(dir.path);
            snapshot before = take_snapshot(dir.path);
            started_run run(c.args, p.options(dir.path));
            if (wait_for_temp_image(run, dir.path, static_cast<std::uintmax_t>(c.frames) * frame_size / 2))
                run.signal_group(SIGINT);
            run_end end = run.wait();
            ASSERT_FALSE(end.timed_out);
            stopped = !end.exited && end.status == SIGINT;
            check_after_ctrl_c(p, dir.path, before, end, run.err(), true);
        }
        EXPECT_TRUE(stopped) << "the run could not be caught while writing its image";
        stopped_total += stopped;
    }
    std::cout << "[ ctrl-c ] image stage: " << stopped_total << " runs stopped while the temporary image grew\n";
}

// Sources on another file system than the working directory make the image
// stage copy through its own read and write loop, which notices the signal
// in the middle of a record: the record's .gz goes all the same.
TEST(CtrlCWhileWritingTheImage, RemovesTheRecordBeingCopiedFromAnotherFileSystem) {
    become_subreaper();
    scratch_dir dir;
    small_tmpfs other(dir / "sources", 96u << 20);
    if (!other.mounted()) GTEST_SKIP() << other.why_not();
    const int frames = 4;
    const std::size_t frame_size = 6u << 20;
    for (int i = 0; i < frames; ++i)
        e2e::write_file(dir / "sources" / ("big" + std::to_string(i)), e2e::random_bytes(frame_size, 300 + i));
    e2e::write_file(dir / "boot_animation.img", e2e::random_bytes(777, 77));
    snapshot before = take_snapshot(dir.path);
    e2e::run_options options;
    options.cwd = dir.path;
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
        started_run run({"-r", (dir / "sources" / "big%d").string()}, options);
        // Half-way into the second record.
        if (wait_for_temp_image(run, dir.path, frame_size * 3 / 2)) run.signal_group(SIGINT);
        run_end end = run.wait();
        ASSERT_FALSE(end.timed_out);
        stopped = !end.exited && end.status == SIGINT;
        if (!stopped) {
            // Finished before the signal: start again from the same state.
            ASSERT_TRUE(end.exited && end.status == 0) << run.err();
            e2e::write_file(dir / "boot_animation.img", e2e::random_bytes(777, 77));
            continue;
        }
        EXPECT_EQ(tool_error_lines(run.err()), std::vector<std::string>{interrupted_line}) << run.err();
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::changed_entries(before, after), "");
        EXPECT_EQ(e2e::new_entries(before, after), std::vector<std::string>{});
    }
    EXPECT_TRUE(stopped) << "the run could not be caught while writing its image";
}

// True once the process pid has ended: gone, or a zombie not yet collected.
bool process_ended(pid_t pid) {
    std::string stat;
    try {
        stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
        return true;
    }
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!process_ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Fakes that hang on the call whose last argument holds HANG_ON, after
// starting a program of their own that ignores every stop signal and writes
// its pid to $STATE/grandchild; any other call runs the real program.
void write_hanging_fakes(const fs::path& bin) {
    for (std::string name : {"convert", "gzip"}) {
        e2e::write_script(bin, name,
                          "for last in \"$@\"; do :; done\n"
                          "case \"$last\" in *\"$HANG_ON\"*)\n"
                          "  sh -c 'trap \"\" INT TERM HUP QUIT; echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; "
                          "exec sleep 600' sh \"$STATE/grandchild\" &\n"
                          "  sleep 600\n"
                          "  exit 1;;\n"
                          "esac\n"
                          "exec /usr/bin/" + name + " \"$@\"\n");
    }
}

// SIGINT to the run's process group (Ctrl-C) during the split and during a
// conversion, and SIGTERM, SIGHUP and SIGQUIT to the tool alone during a
// compression and while the image is written. Each run ends by that very
// signal, after the clean-up: the directory is exactly as before, and no
// program of the run, nor one that such a program started, is left.
TEST(StopSignals, EndTheRunByTheSignalWithNothingLeftBehind) {
    become_subreaper();
    struct stop_case {
        const char* what;
        std::vector<std::string> args;
        const char* hang_on;  // the call that hangs; nullptr: the image stage is caught instead
        int signal_number;
        bool to_group;
    };
    const std::vector<std::string> big = {"-r", "big%d", "-nocompress"};
    const stop_case cases[] = {
        {"Ctrl-C during the split", {"-sg", "anim.gif"}, "frame.png", SIGINT, true},
        {"Ctrl-C during a conversion", {"-lp", "pic%d.png"}, "frame_1.rgba", SIGINT, true},
        {"SIGTERM during a compression", {"-sg", "anim.gif"}, "frame_2.rgba", SIGTERM, false},
        {"SIGHUP during a compression", {"-r", "r%d"}, "r1", SIGHUP, false},
        {"SIGQUIT during a compression", {"-p", "pic%d.png"}, "frame_0.rgba", SIGQUIT, false},
        {"SIGTERM while the image is written", big, nullptr, SIGTERM, false},
        {"SIGHUP while the image is written", big, nullptr, SIGHUP, false},
        {"SIGQUIT while the image is written", {"-r", "big%d"}, nullptr, SIGQUIT, false},
    };
    const big_raw_case& big_case = big_raw_cases()[1];
    scenario big_sources = big_raw_scenario(big_case, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            scratch_dir dir, bin, state;
            write_hanging_fakes(bin.path);
            if (c.hang_on) {
                e2e::make_gif(dir / "anim.gif", 3, 24, 16);
                for (int i = 0; i < 3; ++i) e2e::make_image(dir / ("pic" + std::to_string(i) + ".png"), 24, 16, i);
                for (int i = 0; i < 3; ++i) e2e::write_file(dir / (std::string("r") + std::to_string(i)), e2e::random_bytes(4000, i));
            } else {
                big_sources.make_sources(dir.path);
            }
            e2e::write_file(dir / "boot_animation.img", "earlier image");
            snapshot before = take_snapshot(dir.path);
            e2e::run_options options;
            options.cwd = dir.path;
            options.path_prefix = {bin.path};
            options.env = {{"STATE", state.path.string()}, {"HANG_ON", c.hang_on ? c.hang_on : "no call"}};
            started_run run(c.args, options);
            std::vector<pid_t> programs;
            pid_t grandchild = -1;
            if (c.hang_on) {
                auto deadline = std::chrono::steady_clock::now() + 30s;
                while (!fs::exists(state / "grandchild") && std::chrono::steady_clock::now() < deadline &&
                       !run.tool_ended())
                    std::this_thread::sleep_for(2ms);
                ASSERT_TRUE(fs::exists(state / "grandchild")) << "the program never hung: " << run.err();
                grandchild = std::stoi(read_file(state / "grandchild"));
                for (const auto& [pid, name] : run.children()) programs.push_back(pid);
                EXPECT_FALSE(programs.empty());
            } else if (!wait_for_temp_image(run, dir.path, big_case.frame_size * 3)) {
                run.wait();
                continue;  // finished first: try again
            }
            if (c.to_group) run.signal_group(c.signal_number);
            else run.signal_tool(c.signal_number);
            {
                auto deadline = std::chrono::steady_clock::now() + e2e::run_deadline;
                while (!run.tool_ended() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                ASSERT_TRUE(run.tool_ended()) << "the tool did not end after the signal: " << run.err();
            }
            // Nothing of the run outlives the tool.
            if (grandchild > 0) {
                EXPECT_TRUE(ends_within(grandchild, 2s)) << "the grandchild outlived the run";
            }
            for (pid_t program : programs) {
                EXPECT_TRUE(process_ended(program)) << "a program outlived the run";
            }
            run_end end = run.wait(30s);
            ASSERT_FALSE(end.timed_out);
            caught = true;
            EXPECT_FALSE(end.exited) << "exited with status " << end.status << ": " << run.err();
            EXPECT_EQ(end.status, c.signal_number);
            std::string line = std::string("reelpack: interrupted by SIG") + sigabbrev_np(c.signal_number);
            EXPECT_EQ(tool_error_lines(run.err()), std::vector<std::string>{line}) << run.err();
            EXPECT_EQ(differences(before, take_snapshot(dir.path)), "");
        }
        EXPECT_TRUE(caught) << "the run could not be caught while writing its image";
    }
}

}  // namespace
