#include "process/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/messages.h"
#include "os/interrupt.h"
#include "process/program_output.h"
#include "support/path_program.h"

namespace {

using namespace reelpack;
using namespace std::chrono_literals;

// The ticking wait calls its tick while the child runs, returns how the
// child ended, and leaves no child noted.
TEST(WaitProgramTicking, TicksWhileTheChildRunsAndReturnsItsOutcome) {
    int ticks = 0;
    started_program started = start_program(unit_test::on_path("sh"), {"-c", "sleep 0.6; exit 5"});
    program_outcome outcome = wait_program_ticking(started.child, 50ms, [&] { ++ticks; });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 5);
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(noted_children(), 0);

    started = start_program(unit_test::on_path("sh"), {"-c", "kill -ABRT $$"});
    outcome = wait_program_ticking(started.child, 50ms, [] {});
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(describe_outcome(outcome), "killed by SIGABRT");
    EXPECT_EQ(noted_children(), 0);
}

// A tick that throws stops the child; the exception goes on and no child
// is left running.
TEST(WaitProgramTicking, ATickThatThrowsStopsTheChild) {
    started_program started = start_program(unit_test::on_path("sleep"), {"30"});
    EXPECT_THROW(wait_program_ticking(started.child, 20ms, [] { throw std::runtime_error("tick failed"); }),
                 std::runtime_error);
    EXPECT_EQ(noted_children(), 0);
}

// The child gets the command's own name as its argv[0] (the program's name
// when none is given) and the command's environment.
TEST(StartProgram, GivesTheChildItsOwnNameAndTheEnvironment) {
    struct name_case {
        std::string own_name;
        std::string argv0;
    };
    for (const name_case& c : std::vector<name_case>{{"", "sh"}, {"stand-in", "stand-in"}}) {
        SCOPED_TRACE("own name \"" + c.own_name + "\"");
        program_command command = unit_test::on_path("sh");
        command.own_name = c.own_name;
        command.environment = {{"REELPACK_TEST_SETTING", "given " + c.argv0}};
        std::string seen;
        program_outcome outcome = run_reading_output(
            command, {"-c", "printf '%s|%s' \"$(tr '\\0' '\\n' </proc/$$/cmdline | head -n 1)\" \"$REELPACK_TEST_SETTING\""},
            20ms, [&](const std::string& text) { seen += text; });
        EXPECT_TRUE(succeeded(outcome)) << describe_outcome(outcome);
        EXPECT_EQ(seen, c.argv0 + "|given " + c.argv0);
    }
    ::unsetenv("REELPACK_TEST_SETTING");
}

// A variable that the environment cannot take fails the start, naming the
// program, and starts nothing.
TEST(StartProgram, AnEnvironmentThatCannotBeSetFailsTheStart) {
    program_command command = unit_test::on_path("sh");
    command.environment = {{"NOT=A_NAME", "x"}};
    try {
        start_program(command, {"-c", "exit 0"});
        ADD_FAILURE() << "started";
    } catch (const run_failure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("cannot start sh: ", 0), 0u) << failure.what();
    }
    EXPECT_EQ(noted_children(), 0);
}

}  // namespace

namespace {

using namespace reelpack;
using namespace std::chrono_literals;

// A wait for any of some children looks at those alone: a child that is
// not listed and ends first is neither collected nor taken for one of them,
// and stays for its own wait.
TEST(WaitForAny, TakesOnlyTheListedChildrenAndLeavesAnotherForItsOwnWait) {
    started_program other = start_program(unit_test::on_path("sh"), {"-c", "exit 3"});
    started_program soon = start_program(unit_test::on_path("sh"), {"-c", "sleep 0.5; exit 4"});
    started_program later = start_program(unit_test::on_path("sh"), {"-c", "sleep 4; exit 6"});
    auto [position, outcome] = wait_for_any({soon.child, later.child});
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(describe_outcome(outcome), "exit status 4");
    program_outcome other_outcome = wait_program(other.child);
    EXPECT_EQ(describe_outcome(other_outcome), "exit status 3");
    // The deadline comes before the last child ends.
    EXPECT_EQ(wait_for_any_until({later.child}, std::chrono::steady_clock::now() + 50ms), std::nullopt);
    stop_program(later.child);
    EXPECT_EQ(noted_children(), 0);
}

// A held child does not end while it is held, goes on once resumed, and a
// stop of a held child does not wait for ever.
TEST(PauseProgram, HoldsTheChildUntilItIsResumed) {
    started_program held = start_program(unit_test::on_path("sh"), {"-c", "sleep 0.3; exit 2"});
    pause_program(held.child);
    EXPECT_EQ(wait_for_any_until({held.child}, std::chrono::steady_clock::now() + 1500ms), std::nullopt);
    resume_program(held.child);
    auto ended = wait_for_any_until({held.child}, std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(describe_outcome(ended->second), "exit status 2");

    started_program stopped = start_program(unit_test::on_path("sleep"), {"30"});
    pause_program(stopped.child);
    stop_program(stopped.child);
    EXPECT_EQ(noted_children(), 0);
}

}  // namespace

namespace reelpack {

// A child's standard output and standard error, each a pipe of its own:
// what it writes to each reaches that pipe alone, and both end with it.
TEST(StartProgram, PipesStandardOutputAndStandardErrorApart) {
    program_io io;
    io.in = program_io::input::null;
    io.output_pipe = true;
    io.error_pipe = true;
    started_program started =
        start_program(unit_test::on_path("sh"), {"-c", "echo to-output; echo to-error >&2; exit 3"}, io);
    ASSERT_GE(started.output, 0);
    ASSERT_GE(started.error, 0);
    program_outcome outcome = wait_program(started.child);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 3);
    // The child has ended: each pipe holds its text and then its end.
    auto drain = [](int pipe) {
        std::string text;
        EXPECT_FALSE(read_from_pipe(pipe, text, "sh"));
        return text;
    };
    EXPECT_EQ(drain(started.output), "to-output\n");
    EXPECT_EQ(drain(started.error), "to-error\n");
    close_pipe(started.output);
    close_pipe(started.error);
}

}  // namespace reelpack
