// Ctrl-C in the middle of a run: SIGINT to the run's process group, as a
// terminal sends it. The tool stops, removes its temporary image and every
// working file of the run, and exits with status 1 and one line on standard
// error; the earlier image and the user's files stay as they were.
#include <gtest/gtest.h>

#include <csignal>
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
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 1);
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
            if (end.exited && end.status == 1) ++stopped;
            if (moment.mid_way && end.exited && end.status == 1) ++stages_caught[moment.stage];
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
            stopped = end.exited && end.status == 1;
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
        stopped = end.exited && end.status == 1;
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

}  // namespace
