#include "stages/frame_steps.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "console/run_failure.h"
#include "os/interrupt.h"
#include "support/scratch_files.h"
#include "tools/start_tool.h"

namespace reelpack {
namespace {

// Records what run_frame_steps did: the indices whose steps began and
// ended, in that order, and every child it started.
struct step_record {
    std::vector<int> begun, ended;
    std::vector<pid_t> children;
};

// A step whose child is sh running script with args; its ending records
// the index and fails when the child did not succeed.
started_step shell_step(step_record& record, std::int32_t index, const std::string& script,
                        const std::vector<std::string>& args = {}) {
    record.begun.push_back(index);
    std::vector<std::string> argv = {"-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    started_step step;
    step.end = [&record, index](const program_outcome& outcome) {
        record.ended.push_back(index);
        if (!succeeded(outcome))
            throw run_failure("child " + std::to_string(index) + " failed (" + describe_outcome(outcome) + ")");
    };
    step.child = start_tool("sh", argv).child;
    record.children.push_back(static_cast<pid_t>(step.child.id));
    return step;
}

std::vector<int> indices(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

// Every child was collected: none runs, none is left as a zombie, and none
// is still noted for the signal handler (whose pid could be reused).
void expect_all_collected(const step_record& record) {
    EXPECT_EQ(noted_children(), 0);
    for (pid_t child : record.children) {
        errno = 0;
        EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1) << "child " << child << " was not collected";
        EXPECT_EQ(errno, ECHILD);
    }
}

void make_frames(const unit_test::scratch_dir& dir, int count) {
    for (int i = 0; i < count; ++i) unit_test::write_file(dir / (std::string("f") + std::to_string(i)), "frame");
}

// Each child logs its start, waits until `wanted` children have started
// (giving up after 20 seconds with status 9), sleeps a little longer the
// lower its index is, so that later children end first, and logs its end.
const char* const meeting_script =
    "echo \"start $1\" >> \"$2\"\n"
    "tries=0\n"
    "while [ \"$(grep -c start \"$2\")\" -lt \"$3\" ]; do\n"
    "  tries=$((tries + 1)); [ $tries -gt 400 ] && exit 9; sleep 0.05\n"
    "done\n"
    "sleep \"$4\"\n"
    "echo \"end $1\" >> \"$2\"\n";

// The most children that the log shows running at once.
int most_at_once(const std::string& log) {
    std::istringstream lines(log);
    std::string word, index;
    int now = 0, most = 0;
    while (lines >> word >> index) {
        now += word == "start" ? 1 : -1;
        most = std::max(most, now);
    }
    return most;
}

TEST(RunFrameSteps, StepsBeginAndEndInIndexOrderWithExactlyLimitChildrenAtOnce) {
    const int frames = 7;
    for (unsigned limit : {1u, 3u}) {
        SCOPED_TRACE(limit);
        unit_test::scratch_dir dir;
        make_frames(dir, frames);
        std::string log = (dir / "log").string();
        step_record record;
        std::int32_t count = run_frame_steps(frame_pattern((dir / "f%d").string()), limit, [&](std::int32_t n, const std::string&) {
            std::string pause = "0.0" + std::to_string(frames - n);
            return shell_step(record, n, meeting_script, {std::to_string(n), log, std::to_string(limit), pause});
        });
        EXPECT_EQ(count, frames);
        EXPECT_EQ(record.begun, indices(0, frames));
        EXPECT_EQ(record.ended, indices(0, frames));
        // The children meet only if limit of them run at once; the log
        // shows no more than that.
        EXPECT_EQ(most_at_once(unit_test::read_file(log)), static_cast<int>(limit)) << unit_test::read_file(log);
        expect_all_collected(record);
    }
}

// A failure stops the steps: nothing begins once it is known, the running
// children are collected, the failure with the lowest index is thrown and
// no step after it ends.
TEST(RunFrameSteps, TheFailureWithTheLowestIndexIsThrownAndNothingAfterItEnds) {
    struct failure_case {
        std::string label;
        int slow_failure;    // index whose child fails late, or -1
        int quick_failure;   // index whose child fails at once, or -1
        int begin_failure;   // index whose beginning throws, or -1
        std::string message;
        int last_ended;      // the ended indices are 0 .. last_ended
        // With limit 4, at most this many steps begin: the quick failure
        // ends first and stops the beginning while the slow child runs.
        std::size_t most_begun;
    };
    const int frames = 30;
    const failure_case cases[] = {
        {"a later child fails first", 1, 2, -1, "child 1 failed (exit status 5)", 1, 6},
        {"only a child fails", -1, 4, -1, "child 4 failed (exit status 3)", 4, frames - 1},
        {"a beginning fails", -1, -1, 3, "cannot begin 3", 2, 4},
        {"a beginning fails after a child did", 1, -1, 3, "child 1 failed (exit status 5)", 1, 4},
    };
    for (const auto& c : cases) {
        for (unsigned limit : {1u, 4u}) {
            SCOPED_TRACE(c.label + ", limit " + std::to_string(limit));
            unit_test::scratch_dir dir;
            make_frames(dir, frames);
            step_record record;
            std::string thrown;
            try {
                run_frame_steps(frame_pattern((dir / "f%d").string()), limit, [&](std::int32_t n, const std::string&) {
                    if (n == c.begin_failure) {
                        record.begun.push_back(n);
                        throw run_failure("cannot begin " + std::to_string(n));
                    }
                    if (n == c.slow_failure) return shell_step(record, n, "sleep 0.5; exit 5");
                    if (n == c.quick_failure) return shell_step(record, n, "exit 3");
                    return shell_step(record, n, "sleep 0.1");
                });
            } catch (const run_failure& f) {
                thrown = f.what();
            }
            EXPECT_EQ(thrown, c.message);
            EXPECT_EQ(record.ended, indices(0, c.last_ended + 1));
            // The steps began in index order and stopped soon after the
            // failure; without -parallel exactly at the first one.
            ASSERT_FALSE(record.begun.empty());
            EXPECT_EQ(record.begun, indices(0, static_cast<int>(record.begun.size())));
            int first_failure = std::min({c.slow_failure < 0 ? frames : c.slow_failure,
                                          c.quick_failure < 0 ? frames : c.quick_failure,
                                          c.begin_failure < 0 ? frames : c.begin_failure});
            if (limit == 1) {
                EXPECT_EQ(record.begun, indices(0, first_failure + 1));
            }
            EXPECT_LE(record.begun.size(), limit == 1 ? static_cast<std::size_t>(first_failure + 1) : c.most_begun);
            expect_all_collected(record);
        }
    }
}

// The walk ends, and fails, where the sequential walk would, also when the
// earlier steps change what stands at the next name.
TEST(RunFrameSteps, TheWalkLooksAgainAtItsEndOnceTheEarlierChildrenHaveEnded) {
    struct walk_case {
        std::string label;
        int regular_frames;              // f0 .. f(n-1) exist before the walk
        std::string directory;           // a directory at this name, or ""
        std::vector<std::string> scripts;  // child of index i; "sleep 0" past the list
        std::int32_t count;              // what the walk returns, or -1
        std::string message;             // what it throws otherwise
        int ended;                       // the ended indices are 0 .. ended - 1
    };
    const walk_case cases[] = {
        {"each step makes the next frame", 1, "",
         {"sleep 0.2; : > f1", "sleep 0.2; : > f2", "sleep 0.2; : > f3"}, 4, "", 4},
        {"a directory ends the walk with an error", 2, "f2", {}, -1, "f2\" is a directory, not a frame file", 2},
        {"an earlier step turns the directory into a frame", 3, "f3",
         {"sleep 0", "sleep 0.2; rmdir f3; : > f3"}, 4, "", 4},
    };
    for (const auto& c : cases) {
        for (unsigned limit : {1u, 4u}) {
            SCOPED_TRACE(c.label + ", limit " + std::to_string(limit));
            unit_test::scratch_dir dir;
            make_frames(dir, c.regular_frames);
            if (!c.directory.empty()) {
                ASSERT_EQ(::mkdir((dir / c.directory).c_str(), 0755), 0);
            }
            step_record record;
            std::int32_t count = -1;
            std::string thrown;
            try {
                count = run_frame_steps(frame_pattern((dir / "f%d").string()), limit, [&](std::int32_t n, const std::string&) {
                    std::string script = static_cast<std::size_t>(n) < c.scripts.size() ? c.scripts[n] : "sleep 0";
                    return shell_step(record, n, "cd \"$1\" && " + script, {dir.path.string()});
                });
            } catch (const run_failure& f) {
                thrown = f.what();
            }
            EXPECT_EQ(count, c.count);
            EXPECT_NE(thrown.find(c.message), std::string::npos) << thrown;
            EXPECT_EQ(c.message.empty(), thrown.empty()) << thrown;
            EXPECT_EQ(record.ended, indices(0, c.ended));
            expect_all_collected(record);
        }
    }
}

TEST(RunFrameSteps, AStepThatCannotStartLeavesNothingOfTheRunAndTheLimitFollowsTheFlag) {
    unit_test::scratch_dir dir;
    const std::string input = (dir / "input").string(), other = (dir / "other").string();
    const std::string users = (dir / "users").string();
    unit_test::write_file(input, "i");
    unit_test::write_file(other, "o");
    unit_test::write_file(users, "u");
    working_ledger ledger;
    ledger.note_created(input);
    ledger.note_created(other);
    EXPECT_THROW(start_tool("no-such-program-here", {}), run_failure);
    // The clean-up of the failed run removes every file the run noted, the
    // failed step's input too, and nothing else.
    ledger.remove_created();
    EXPECT_FALSE(std::filesystem::exists(input));
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(users));
    EXPECT_FALSE(ledger.owns(input));

    run_settings settings;
    EXPECT_EQ(step_limit(settings), 1u);
    settings.parallel = 1;
    EXPECT_EQ(step_limit(settings), static_cast<unsigned>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))));
}

}  // namespace
}  // namespace reelpack

namespace reelpack {
namespace {

// With a second step, a frame's second step runs while later frames have
// their first: the last first step waits for a file that only the second
// step of frame 0 makes (and gives up, failing, after 10 seconds). Both
// lanes begin and end in index order, and never more than limit children
// run at once.
TEST(RunFrameSteps, ASecondStepRunsAsSoonAsItsFrameHasHadItsFirst) {
    const int frames = 6;
    const unsigned limit = 3;
    unit_test::scratch_dir dir;
    make_frames(dir, frames);
    const std::string marker = (dir / "second-0").string();
    const std::string log = (dir / "log").string();
    step_record firsts, seconds;
    const std::string logged = "echo \"start $1\" >> \"$2\"\n";
    const std::string ended = "echo \"end $1\" >> \"$2\"\n";
    std::int32_t count = run_frame_steps(
        frame_pattern((dir / "f%d").string()), limit,
        [&](std::int32_t n, const std::string&) {
            std::string wait = n == frames - 1 ? "tries=0\nwhile [ ! -e \"$3\" ]; do\n"
                                                 "  tries=$((tries + 1)); [ $tries -gt 200 ] && exit 9; sleep 0.05\n"
                                                 "done\n"
                                               : "";
            return shell_step(firsts, n, logged + wait + ended, {std::to_string(n), log, marker});
        },
        -1,
        [&](std::int32_t n) {
            std::string make = n == 0 ? ": > \"$3\"\n" : "";
            return shell_step(seconds, n, logged + make + ended, {std::to_string(n), log, marker});
        });
    EXPECT_EQ(count, frames);
    EXPECT_EQ(firsts.begun, indices(0, frames));
    EXPECT_EQ(firsts.ended, indices(0, frames));
    EXPECT_EQ(seconds.begun, indices(0, frames));
    EXPECT_EQ(seconds.ended, indices(0, frames));
    EXPECT_LE(most_at_once(unit_test::read_file(log)), static_cast<int>(limit)) << unit_test::read_file(log);
    expect_all_collected(firsts);
    expect_all_collected(seconds);
}

// A failing second step stops the second steps but not the first: they go
// on to the walk's end and its failure comes then, as a
// second_step_failure. A failing first step comes first, whatever a second
// step did.
TEST(RunFrameSteps, ASecondStepsFailureComesAfterEveryFirstStep) {
    struct failure_case {
        int failing_first;   // -1: none
        int failing_second;  // -1: none
        const char* message;
        bool second;
    };
    const failure_case cases[] = {
        {-1, 2, "child 2 failed (exit status 3)", true},
        {5, 1, "child 5 failed (exit status 3)", false},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.message);
        unit_test::scratch_dir dir;
        make_frames(dir, 7);
        step_record firsts, seconds;
        auto script = [](bool fails) { return std::string(fails ? "exit 3" : "exit 0"); };
        try {
            run_frame_steps(
                frame_pattern((dir / "f%d").string()), 3,
                [&](std::int32_t n, const std::string&) { return shell_step(firsts, n, script(n == c.failing_first)); },
                -1, [&](std::int32_t n) { return shell_step(seconds, n, script(n == c.failing_second)); });
            ADD_FAILURE() << "no failure";
        } catch (const second_step_failure& failure) {
            EXPECT_TRUE(c.second);
            EXPECT_EQ(std::string(failure.what()), c.message);
            EXPECT_EQ(firsts.ended, indices(0, 7));
            EXPECT_EQ(seconds.ended, indices(0, c.failing_second + 1));
        } catch (const run_failure& failure) {
            EXPECT_FALSE(c.second);
            EXPECT_EQ(std::string(failure.what()), c.message);
            EXPECT_EQ(firsts.ended, indices(0, c.failing_first + 1));
        }
        expect_all_collected(firsts);
        expect_all_collected(seconds);
    }
}

}  // namespace
}  // namespace reelpack
