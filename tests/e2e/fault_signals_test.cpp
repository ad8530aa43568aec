// Signals that end a run at many moments of GIF, still-image and raw runs,
// with and without compression, one signal at a time.
//
// A signal the tool catches (Ctrl-C's SIGINT to the run's process group, as
// a terminal sends it; SIGTERM, SIGHUP and SIGQUIT to the tool alone) makes
// it stop, remove its temporary image and every working file of the run,
// say so in one line on standard error and end by that very signal, so that
// a calling shell loop stops too; the earlier image and the user's files
// stay as they were. SIGKILL cannot be caught: boot_animation.img afterwards
// is the earlier image or the complete new one, the user's files are
// byte-identical, and nothing is new but the run's own working names.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <ostream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>
#include <set>
#include <thread>

#include "support/fault.h"

namespace {

using namespace fault;
using e2e::snapshot;

// A signal that ends a run, and how the tests send it and judge the run.
struct stop_signal {
    const char* name;  // as kill(1) and the fault fakes name it
    int number;
    // To the run's process group, as a terminal's Ctrl-C does; else to the
    // tool alone.
    bool to_group;
    // The tool catches it and cleans up; SIGKILL may leave working names.
    bool caught;
    // Every other run at a transcript line has no earlier image, so that a
    // run that leaves no image where there was none is seen too.
    bool alternate_earlier_image;
    // Where in the temporary image's growth the image stage is signalled,
    // as fractions of the whole image.
    std::vector<std::pair<int, int>> image_moments;
};

// How the test names and messages show a signal.
void PrintTo(const stop_signal& s, std::ostream* os) { *os << "SIG" << s.name; }

const std::vector<stop_signal>& stop_signals() {
    static const std::vector<stop_signal> signals = {
        {"INT", SIGINT, true, true, false, {{1, 2}}},
        {"TERM", SIGTERM, false, true, false, {{1, 2}}},
        {"HUP", SIGHUP, false, true, false, {{1, 2}}},
        {"QUIT", SIGQUIT, false, true, false, {{1, 2}}},
        {"KILL", SIGKILL, false, false, true, {{0, 3}, {1, 3}, {2, 3}}},
    };
    return signals;
}

std::vector<stop_signal> caught_signals() {
    std::vector<stop_signal> caught;
    for (const stop_signal& s : stop_signals())
        if (s.caught) caught.push_back(s);
    return caught;
}

std::string interrupted_line(const stop_signal& s) { return std::string("reelpack: interrupted by SIG") + s.name; }

void send(const stop_signal& s, started_run& run) {
    if (s.to_group) run.signal_group(s.number);
    else run.signal_tool(s.number);
}

// After a SIGKILL. Before the image stage's rename only the earlier image,
// or none when there was none, may stand there.
void check_after_kill(const prepared_scenario& p, const fs::path& dir, const snapshot& before, bool new_image_allowed) {
    snapshot after = e2e::take_snapshot(dir);
    bool had_image = before.count("boot_animation.img") > 0;
    if (after.count("boot_animation.img")) {
        std::string image = e2e::read_file(dir / "boot_animation.img");
        bool earlier = had_image && image == p.earlier_image();
        if (new_image_allowed)
            EXPECT_TRUE(earlier || is_complete_image(image, p.complete_image()))
                << "boot_animation.img is neither the earlier image nor the complete new one";
        else
            EXPECT_TRUE(earlier) << "boot_animation.img is not the earlier image";
    } else {
        EXPECT_FALSE(had_image) << "the earlier image is gone";
    }

    snapshot users = before;
    users.erase("boot_animation.img");
    EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
    int temporary_images = 0;
    for (const auto& name : e2e::new_entries(before, after)) {
        if (name == "boot_animation.img") continue;  // judged above
        EXPECT_TRUE(is_working_name(name, p.which().raw_sources)) << "unexpected new entry " << name;
        if (name.rfind(".boot_animation.img.", 0) == 0) ++temporary_images;
    }
    EXPECT_LE(temporary_images, 1);
}

// After a caught signal that stopped the run: the directory is exactly as
// before, and the tool's one line about it is its last word.
void check_after_caught(const stop_signal& s, const fs::path& dir, const snapshot& before, const std::string& err) {
    const std::string line = interrupted_line(s);
    EXPECT_EQ(tool_error_lines(err), std::vector<std::string>{line}) << err;
    // Whatever the programs printed comes before the tool's last word.
    std::string last = line + "\n";
    EXPECT_TRUE(err.size() >= last.size() && err.compare(err.size() - last.size(), last.size(), last) == 0) << err;
    EXPECT_EQ(e2e::differences(before, e2e::take_snapshot(dir)), "");
}

// A run that was sent s: either it ended by s, or it had already got past
// its last chance to stop (only where may_have_finished) and finished well,
// leaving what a complete run leaves.
void check_after_signal(const stop_signal& s, const prepared_scenario& p, const fs::path& dir, const snapshot& before,
                        const run_end& end, const std::string& err, bool may_have_finished) {
    const bool ended_by_signal = !end.exited && end.status == s.number;
    if (!ended_by_signal) {
        EXPECT_TRUE(may_have_finished) << "the run went on after SIG" << s.name << ": "
                                       << (end.exited ? "exited with status " : "ended by signal ") << end.status
                                       << ": " << err;
        EXPECT_TRUE(end.exited && end.status == 0) << err;
    }
    if (!s.caught) {
        check_after_kill(p, dir, before, may_have_finished);
        return;
    }
    if (ended_by_signal) {
        check_after_caught(s, dir, before, err);
        return;
    }
    if (!end.exited || end.status != 0) return;  // failed above
    EXPECT_TRUE(is_complete_image(e2e::read_file(dir / "boot_animation.img"), p.complete_image()));
    snapshot after = e2e::take_snapshot(dir);
    snapshot users = before;
    users.erase("boot_animation.img");
    EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(e2e::new_entries(before, after), p.left_by_complete_run());
}

class SignalAtEveryStep : public ::testing::TestWithParam<std::tuple<stop_signal, std::size_t>> {};

TEST_P(SignalAtEveryStep, EndsTheRunAndLeavesTheEarlierOrTheCompleteImageAndTheUsersFiles) {
    const stop_signal& s = std::get<0>(GetParam());
    become_subreaper();
    prepared_scenario p(small_scenarios()[std::get<1>(GetParam())]);

    // As each program starts, and once it has ended, deterministically.
    std::set<std::string> stages_hit;
    int at_calls = at_each_program_call(p, s.name, [&](const fs::path& dir, const snapshot& before,
                                                       const run_end& end, started_run& run) {
        stages_hit.insert(stage_reached(run.out()));
        check_after_signal(s, p, dir, before, end, run.err(), false);
        // The fakes print nothing, so the tool's line is all there is.
        if (s.caught) {
            EXPECT_EQ(run.err(), interrupted_line(s) + "\n");
        }
    });
    EXPECT_EQ(stages_hit, stages_with_programs(p.which()));

    // With the real programs, which get the signal too when it goes to the
    // group, while each line of the transcript is the last one printed, at a
    // delay that varies from line to line. A run signalled before it had
    // added its last record must end by the signal, with only the earlier
    // image standing; a later one may finish instead.
    int ended = 0;
    std::map<std::string, int> stages_caught;
    int tried = at_each_transcript_line(
        p, s.alternate_earlier_image, [&](started_run& run) { send(s, run); },
        [&](const fs::path& dir, const snapshot& before, const run_end& end, started_run& run,
            const signal_moment& moment) {
            if (!end.exited && end.status == s.number) {
                ++ended;
                if (moment.mid_way) ++stages_caught[moment.stage];
            }
            check_after_signal(s, p, dir, before, end, run.err(), !moment.mid_way);
        });
    // The tool writes its transcript out before each program it starts, so
    // a stage's opening line appears while its first program is still to
    // run, and a stage caught in no run is run again with the signal as soon
    // as that line is there: some run in each stage that runs programs is
    // signalled mid-way. A run without programs writes its transcript out
    // only just before the rename and so is never signalled mid-way.
    for (const std::string& stage : stages_with_programs(p.which()))
        EXPECT_GE(stages_caught[stage], 1) << "no run was ended mid-way in " << stage;
    std::cout << "[ SIG" << s.name << " ] " << p.which().name << ": " << at_calls << " at program calls, " << ended
              << " of " << tried << " during the transcript ended the run, caught mid-way in";
    for (const auto& [stage, runs] : stages_caught) std::cout << " " << stage << " " << runs;
    std::cout << "\n";
}

std::string signal_case_name(const ::testing::TestParamInfo<std::tuple<stop_signal, std::size_t>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + small_scenarios()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtEveryStep,
                         ::testing::Combine(::testing::ValuesIn(stop_signals()),
                                            ::testing::Range<std::size_t>(0, small_scenarios().size())),
                         signal_case_name);

std::string signal_name(const ::testing::TestParamInfo<stop_signal>& info) { return info.param.name; }

// Large raw frames keep the image stage busy long enough to be caught at
// chosen points of the temporary image's growth. No program runs then; the
// tool notices a caught signal between copies and removes the temporary
// image and the .gz files.
class SignalWhileWritingTheImage : public ::testing::TestWithParam<stop_signal> {};

TEST_P(SignalWhileWritingTheImage, LeavesTheEarlierOrTheCompleteImage) {
    const stop_signal& s = GetParam();
    become_subreaper();
    int ended_total = 0;
    std::uint32_t seed = 500;
    for (const auto& c : big_raw_cases()) {
        std::size_t frame_size = c.frame_size;
        scenario sources = big_raw_scenario(c, seed += 100);
        prepared_scenario p(sources);
        std::uintmax_t total = static_cast<std::uintmax_t>(c.frames) * frame_size;
        for (const auto& [part, whole] : s.image_moments) {
            std::uintmax_t at = total * static_cast<std::uintmax_t>(part) / static_cast<std::uintmax_t>(whole);
            SCOPED_TRACE(std::string(c.name) + ": SIG" + s.name + " once the temporary image holds " +
                         std::to_string(at) + " bytes");
            bool ended = false;
            for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
                e2e::scratch_dir dir;
                p.fill(dir.path);
                snapshot before = e2e::take_snapshot(dir.path);
                started_run run(c.args, p.options(dir.path));
                if (wait_for_temp_image(run, dir.path, at)) send(s, run);
                run_end end = run.wait();
                ASSERT_FALSE(end.timed_out);
                ended = !end.exited && end.status == s.number;
                check_after_signal(s, p, dir.path, before, end, run.err(), true);
            }
            EXPECT_TRUE(ended) << "the run could not be caught while writing its image";
            ended_total += ended;
        }
    }
    std::cout << "[ SIG" << s.name << " ] image stage: " << ended_total
              << " runs ended while the temporary image grew\n";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWritingTheImage, ::testing::ValuesIn(stop_signals()), signal_name);

// Sources on another file system than the working directory make the image
// stage copy through its own read and write loop, which notices a caught
// signal in the middle of a record: the record's .gz goes all the same.
class CaughtSignalWhileCopying : public ::testing::TestWithParam<stop_signal> {};

TEST_P(CaughtSignalWhileCopying, RemovesTheRecordBeingCopiedFromAnotherFileSystem) {
    const stop_signal& s = GetParam();
    become_subreaper();
    e2e::scratch_dir dir;
    small_tmpfs other(dir / "sources", 96u << 20);
    if (!other.mounted()) GTEST_SKIP() << other.why_not();
    const int frames = 4;
    const std::size_t frame_size = 6u << 20;
    for (int i = 0; i < frames; ++i)
        e2e::write_file(dir / "sources" / ("big" + std::to_string(i)), e2e::random_bytes(frame_size, 300 + i));
    e2e::write_file(dir / "boot_animation.img", e2e::random_bytes(777, 77));
    snapshot before = e2e::take_snapshot(dir.path);
    e2e::run_options options;
    options.cwd = dir.path;
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
        started_run run({"-r", (dir / "sources" / "big%d").string()}, options);
        // Half-way into the second record.
        if (wait_for_temp_image(run, dir.path, frame_size * 3 / 2)) send(s, run);
        run_end end = run.wait();
        ASSERT_FALSE(end.timed_out);
        stopped = !end.exited && end.status == s.number;
        if (!stopped) {
            // Finished before the signal: start again from the same state.
            ASSERT_TRUE(end.exited && end.status == 0) << run.err();
            e2e::write_file(dir / "boot_animation.img", e2e::random_bytes(777, 77));
            continue;
        }
        check_after_caught(s, dir.path, before, run.err());
    }
    EXPECT_TRUE(stopped) << "the run could not be caught while writing its image";
}

INSTANTIATE_TEST_SUITE_P(Signals, CaughtSignalWhileCopying, ::testing::ValuesIn(caught_signals()), signal_name);

// True once the process pid has ended: gone, or a zombie not yet collected.
bool process_ended(pid_t pid) {
    std::string stat;
    try {
        stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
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

// A caught signal during the split, a conversion, a compression and while
// the image is written, with programs that hang and that start programs of
// their own which ignore the signal. Each run ends by that very signal,
// after the clean-up: the directory is exactly as before, and no program
// of the run, nor one that such a program started, is left.
TEST(StopSignals, EndTheRunByTheSignalWithNothingLeftBehind) {
    become_subreaper();
    auto by_name = [](const char* name) {
        for (const stop_signal& s : stop_signals())
            if (std::strcmp(s.name, name) == 0) return s;
        throw std::logic_error(std::string("no signal ") + name);
    };
    struct stop_case {
        const char* what;
        std::vector<std::string> args;
        const char* hang_on;  // the call that hangs; nullptr: the image stage is caught instead
        stop_signal signal;
    };
    const std::vector<std::string> big = {"-r", "big%d", "-nocompress"};
    const stop_case cases[] = {
        {"Ctrl-C during the split", {"-sg", "anim.gif"}, "frame.png", by_name("INT")},
        {"Ctrl-C during a conversion", {"-lp", "pic%d.png"}, "frame_1.rgba", by_name("INT")},
        {"SIGTERM during a compression", {"-sg", "anim.gif"}, "frame_2.rgba", by_name("TERM")},
        {"SIGHUP during a compression", {"-r", "r%d"}, "r1", by_name("HUP")},
        {"SIGQUIT during a compression", {"-p", "pic%d.png"}, "frame_0.rgba", by_name("QUIT")},
        {"SIGTERM while the image is written", big, nullptr, by_name("TERM")},
        {"SIGHUP while the image is written", big, nullptr, by_name("HUP")},
        {"SIGQUIT while the image is written", {"-r", "big%d"}, nullptr, by_name("QUIT")},
    };
    const big_raw_case& big_case = big_raw_cases()[1];
    scenario big_sources = big_raw_scenario(big_case, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            e2e::scratch_dir dir, bin, state;
            write_hanging_fakes(bin.path);
            if (c.hang_on) {
                e2e::make_gif(dir / "anim.gif", 3, 24, 16);
                for (int i = 0; i < 3; ++i) e2e::make_image(dir / ("pic" + std::to_string(i) + ".png"), 24, 16, i);
                for (int i = 0; i < 3; ++i) e2e::write_file(dir / (std::string("r") + std::to_string(i)), e2e::random_bytes(4000, i));
            } else {
                big_sources.make_sources(dir.path);
            }
            e2e::write_file(dir / "boot_animation.img", "earlier image");
            snapshot before = e2e::take_snapshot(dir.path);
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
                grandchild = std::stoi(e2e::read_file(state / "grandchild"));
                for (const auto& [pid, name] : run.children()) programs.push_back(pid);
                EXPECT_FALSE(programs.empty());
            } else if (!wait_for_temp_image(run, dir.path, big_case.frame_size * 3)) {
                run.wait();
                continue;  // finished first: try again
            }
            send(c.signal, run);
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
            EXPECT_EQ(end.status, c.signal.number);
            EXPECT_EQ(tool_error_lines(run.err()), std::vector<std::string>{interrupted_line(c.signal)}) << run.err();
            EXPECT_EQ(e2e::differences(before, e2e::take_snapshot(dir.path)), "");
        }
        EXPECT_TRUE(caught) << "the run could not be caught while writing its image";
    }
}

}  // namespace
