#include "process/program.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "os/interrupt.h"

namespace {

using namespace reelpack;
using namespace std::chrono_literals;

// The ticking wait calls its tick while the child runs, returns how the
// child ended, and leaves no child noted.
TEST(WaitProgramTicking, TicksWhileTheChildRunsAndReturnsItsOutcome) {
    int ticks = 0;
    started_program started = start_program("sh", {"-c", "sleep 0.6; exit 5"});
    program_outcome outcome = wait_program_ticking(started.child, 50ms, [&] { ++ticks; });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 5);
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(noted_children(), 0);

    started = start_program("sh", {"-c", "kill -ABRT $$"});
    outcome = wait_program_ticking(started.child, 50ms, [] {});
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(describe_outcome(outcome), "killed by SIGABRT");
    EXPECT_EQ(noted_children(), 0);
}

// A tick that throws stops the child; the exception goes on and no child
// is left running.
TEST(WaitProgramTicking, ATickThatThrowsStopsTheChild) {
    started_program started = start_program("sleep", {"30"});
    EXPECT_THROW(wait_program_ticking(started.child, 20ms, [] { throw std::runtime_error("tick failed"); }),
                 std::runtime_error);
    EXPECT_EQ(noted_children(), 0);
}

}  // namespace
