#include "process/program_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/path_program.h"
#include "support/scratch_files.h"
#include "support/time_limit.h"

namespace {

using namespace reelpack;
using namespace std::chrono_literals;
using unit_test::read_file;
using unit_test::scratch_dir;
using unit_test::write_file;

// Bytes that differ from one position to the next, so that a lost or
// repeated piece shows.
std::string varied_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return bytes;
}

// Everything that a program writes is read, however much it writes in one
// write just before it ends: less than one read of ours (4 KiB), exactly
// one, more than one, and more than the pipe holds (the program then waits
// for the reader while it runs). The periods are long, so that most of it
// is read after the program has ended. A reader that stops early loses the
// end; one that never advances, or that waits for the pipe to end, would
// block, and the test's limit makes that fail within seconds.
TEST(RunReadingOutput, ReadsWholeWhatAProgramWritesInOneWriteJustBeforeItEnds) {
    unit_test::limit_this_test(60s);
    struct write_case {
        std::size_t bytes;
        std::chrono::milliseconds period;
    };
    const write_case cases[] = {{1, 10s},     {4095, 10s},   {4096, 10s},  {4097, 10s},
                                {12289, 10s}, {65536, 10s},  {65537, 20ms}, {300000, 20ms}};
    scratch_dir dir;
    for (const write_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        const std::string bytes = varied_bytes(c.bytes);
        write_file(dir / "bytes", bytes);
        std::string taken;
        // dd reads the file in one read and writes it in one write.
        program_outcome outcome = run_reading_output(
            unit_test::on_path("dd"), {"if=" + (dir / "bytes").string(), "bs=" + std::to_string(c.bytes), "count=1", "status=none"},
            c.period, [&](const std::string& text) { taken += text; });
        EXPECT_TRUE(succeeded(outcome)) << describe_outcome(outcome);
        EXPECT_EQ(taken.size(), bytes.size());
        EXPECT_TRUE(taken == bytes);
    }
}

// A program that ends while a program that it started still holds the
// pipe: what it wrote is read, and the wait ends with it, not with the
// pipe, which stays open for as long as the other one lives.
TEST(RunReadingOutput, EndsWithTheProgramWhenAProgramThatItStartedHoldsThePipe) {
    unit_test::limit_this_test(30s);
    scratch_dir dir;
    const std::string pid_file = (dir / "pid").string();
    std::string taken;
    program_outcome outcome = run_reading_output(
        unit_test::on_path("sh"), {"-c", "sleep 60 2>/dev/null & echo $! >'" + pid_file + "'; printf 'the end\\n'"}, 20ms,
        [&](const std::string& text) { taken += text; });
    const std::string pid = read_file(pid_file);
    if (!pid.empty()) {
        const pid_t sleeper = static_cast<pid_t>(std::atoi(pid.c_str()));
        ::kill(sleeper, SIGKILL);
        // Collected here when this process is the subreaper of orphans;
        // else the wait fails at once.
        ::waitpid(sleeper, nullptr, 0);
    }
    EXPECT_TRUE(succeeded(outcome)) << describe_outcome(outcome);
    EXPECT_EQ(taken, "the end\n");
}

}  // namespace
