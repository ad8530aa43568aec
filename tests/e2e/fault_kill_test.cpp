// SIGKILL at many moments of GIF, still-image and raw runs, with and without
// compression. Whatever the moment, boot_animation.img afterwards is the
// earlier image or the complete new one, the user's files are byte-identical,
// and nothing is new but the run's own working names.
#include <gtest/gtest.h>

#include <algorithm>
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

// Checks dir after a run that was killed or that ended by itself. Before
// the image stage's rename only the earlier image, or none when there was
// none, may stand there.
void check_after_kill(const prepared_scenario& p, const fs::path& dir, const snapshot& before, bool new_image_allowed) {
    snapshot after = take_snapshot(dir);
    bool had_image = before.count("boot_animation.img") > 0;
    if (after.count("boot_animation.img")) {
        std::string image = read_file(dir / "boot_animation.img");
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
    EXPECT_EQ(e2e::changed_entries(users, after), "");
    int temporary_images = 0;
    for (const auto& name : e2e::new_entries(before, after)) {
        if (name == "boot_animation.img") continue;  // judged above
        EXPECT_TRUE(is_working_name(name, p.which().raw_sources)) << "unexpected new entry " << name;
        if (name.rfind(".boot_animation.img.", 0) == 0) ++temporary_images;
    }
    EXPECT_LE(temporary_images, 1);
}

class KillAtEveryStep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KillAtEveryStep, LeavesTheEarlierOrTheCompleteImageAndTheUsersFiles) {
    become_subreaper();
    prepared_scenario p(small_scenarios()[GetParam()]);

    // Before each program call and right after it has ended, deterministically.
    std::set<std::string> stages_hit;
    int at_calls = at_each_program_call(p, "KILL", [&](const fs::path& dir, const snapshot& before,
                                                       const run_end& end, started_run& run) {
        EXPECT_FALSE(end.exited);
        EXPECT_EQ(end.status, SIGKILL);
        stages_hit.insert(stage_reached(run.out()));
        check_after_kill(p, dir, before, false);
    });
    EXPECT_EQ(stages_hit, stages_with_programs(p.which()));

    // With the real programs, while each line of the transcript is the last
    // one printed, at a delay that varies from line to line; every other run
    // has no earlier image. A kill before the run had added its last record
    // lands, and before the image was renamed: only the earlier image may
    // stand.
    int landed = 0;
    std::map<std::string, int> stages_caught;
    int tried = at_each_transcript_line(
        p, true, [](started_run& run) { run.signal_tool(SIGKILL); },
        [&](const fs::path& dir, const snapshot& before, const run_end& end, started_run& run,
            const signal_moment& moment) {
            if (!end.exited && end.status == SIGKILL) {
                ++landed;
                if (moment.mid_way) ++stages_caught[moment.stage];
            } else {
                EXPECT_FALSE(moment.mid_way) << "the run went on after a SIGKILL";
                EXPECT_TRUE(end.exited && end.status == 0) << run.err();
            }
            check_after_kill(p, dir, before, !moment.mid_way);
        });
    // The tool writes its transcript out before each program it starts, so
    // a stage's opening line appears while its first program is still to
    // run, and a stage caught in no run is run again with the signal as soon
    // as that line is there: some run in each stage that runs programs is
    // signalled mid-way. A run without programs writes its transcript out
    // only just before the rename and so is never signalled mid-way.
    for (const std::string& stage : stages_with_programs(p.which()))
        EXPECT_GE(stages_caught[stage], 1) << "no run was killed mid-way in " << stage;
    std::cout << "[ kill ] " << p.which().name << ": " << at_calls << " kills at program calls, " << landed
              << " of " << tried << " kills during the transcript landed, caught mid-way in";
    for (const auto& [stage, runs] : stages_caught) std::cout << " " << stage << " " << runs;
    std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, KillAtEveryStep, ::testing::Range<std::size_t>(0, small_scenarios().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return small_scenarios()[info.param].name;
                         });

// Large raw frames keep the image stage busy long enough to be caught at
// chosen points of the temporary image's growth.
TEST(KillWhileWritingTheImage, LeavesTheEarlierOrTheCompleteImage) {
    become_subreaper();
    int landed_total = 0;
    for (const auto& c : big_raw_cases()) {
        std::size_t frame_size = c.frame_size;
        scenario s = big_raw_scenario(c, 500);
        prepared_scenario p(s);
        std::uintmax_t total = static_cast<std::uintmax_t>(c.frames) * frame_size;
        for (std::uintmax_t at : {std::uintmax_t{0}, total / 3, total * 2 / 3}) {
            SCOPED_TRACE(std::string(c.name) + ": SIGKILL once the temporary image holds " + std::to_string(at) +
                         " bytes");
            bool landed = false;
            for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
                scratch_dir dir;
                p.fill(dir.path);
                snapshot before = take_snapshot(dir.path);
                started_run run(c.args, p.options(dir.path));
                if (wait_for_temp_image(run, dir.path, at)) run.signal_tool(SIGKILL);
                run_end end = run.wait();
                ASSERT_FALSE(end.timed_out);
                landed = !end.exited && end.status == SIGKILL;
                check_after_kill(p, dir.path, before, true);
            }
            EXPECT_TRUE(landed) << "the run could not be caught while writing its image";
            landed_total += landed;
        }
    }
    std::cout << "[ kill ] image stage: " << landed_total << " kills while the temporary image grew\n";
}

}  // namespace
