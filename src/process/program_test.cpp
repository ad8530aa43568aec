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
