#include "process/piped_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "support/path_program.h"

namespace {

using namespace reelpack;

// reelinspect ignores SIGPIPE; its children must not inherit that. A child
// that writes to a pipe nobody reads is then killed by SIGPIPE, as it would
// be when started from a shell, instead of seeing a failed write.
TEST(PipedProgram, AChildWritingToAClosedPipeIsKilledBySigpipe) {
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "piped_program" : "run_program");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        // Exits 3 only when the write fails and the shell lives on.
        const std::vector<std::string> args = {"-c", "echo x 2>/dev/null; exit 3"};
        reelpack::program_outcome outcome;
        if (piped) {
            piped_program child(unit_test::on_path("sh"), args, ends[1]);
            outcome = child.finish();
        } else {
            program_io io;
            io.in = program_io::input::null;
            io.output = ends[1];
            outcome = run_program(unit_test::on_path("sh"), args, io);
        }
        ::close(ends[1]);
        EXPECT_FALSE(outcome.exited) << reelpack::describe_outcome(outcome);
        EXPECT_EQ(outcome.signal, SIGPIPE) << reelpack::describe_outcome(outcome);
    }
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
