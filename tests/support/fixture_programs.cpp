/*
 * Runs an external program to its end in a given directory and turns a missing, failing or
 * overlong program into a std::runtime_error, so that a test stops with a reason. convert_by_hand
 * and tag_orientation only choose the program and its arguments; the lookup, the start and the
 * timed wait are all in run_fixture_program. Nothing is kept between calls.
 */
#include "support/fixture_programs.h"

#include <chrono>
#include <stdexcept>

#include "process/program.h"
#include "tools/start_tool.h"

namespace unit_test {

namespace {

// The Debian package that holds each program the fixtures need.
std::string package_of(const std::string& program) { return program == "convert" ? "imagemagick" : program; }

}  // namespace

void run_fixture_program(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd) {
    if (!reelpack::program_on_path(program))
        throw std::runtime_error(program + " is missing: install the Debian package " + package_of(program));
    reelpack::program_io io;
    io.in = reelpack::program_io::input::null;
    io.cwd = cwd.string();
    // Throws run_failure, a std::runtime_error, when it cannot start.
    reelpack::started_program started = reelpack::start_tool(program, args, io);
    // The steady clock keeps a change of the system's time from shortening or stretching the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // A tick that throws has the child stopped and collected.
    reelpack::program_outcome outcome =
        reelpack::wait_program_ticking(started.child, std::chrono::milliseconds(100), [&] {
            // Looked at only on a tick, so the stop can come slightly after the deadline.
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error(program + " did not end within two minutes; it was stopped");
        });
    if (!reelpack::succeeded(outcome))
        throw std::runtime_error(program + " failed (" + reelpack::describe_outcome(outcome) + ")");
}

void convert_by_hand(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    run_fixture_program("convert", args, cwd);
}

void tag_orientation(const std::filesystem::path& dir, const std::string& name, int orientation) {
    // The whole modify command is one argument, spaces included.
    run_fixture_program("exiv2", {"-M", "set Exif.Image.Orientation Short " + std::to_string(orientation), name},
                        dir);
}

}  // namespace unit_test
