#include "tools/start_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/messages.h"
#include "support/scratch_files.h"
#include "tools/magick_configuration.h"
#include "tools/program_choice.h"

namespace {

using namespace reelpack;
using unit_test::scratch_dir;
using unit_test::write_file;

// PATH for the length of one test; the old one is put back.
class path_for_test {
public:
    explicit path_for_test(const std::string& path) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~path_for_test() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    path_for_test(const path_for_test&) = delete;
    path_for_test& operator=(const path_for_test&) = delete;

private:
    std::optional<std::string> old_;
};

void make_program(const scratch_dir& dir, const std::string& name) {
    write_file(dir / name, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod((dir / name).c_str(), 0755), 0);
}

// The command for each program: the file that is started, the name that it
// is started under, and for a missing one the whole error line, with where
// the programs were looked for and the Debian package that brings it.
TEST(ToolCommand, PicksTheProgramOrSaysWhereToGetIt) {
    struct command_case {
        std::vector<std::string> on_path;  // the programs in the PATH folder
        std::string program;
        std::string runs;                  // the file started; empty: none
        std::string failure;               // the error line when none
    };
    const std::vector<command_case> cases = {
        {{"gzip"}, "gzip", "gzip", ""},
        {{"convert", "magick"}, "convert", "convert", ""},
        {{"magick"}, "convert", "magick", ""},
        {{}, "gzip", "", "cannot start gzip: gzip was not found on PATH; install the Debian package gzip (apt-get install gzip)"},
        {{"ffmpeg"}, "ffprobe", "",
         "cannot start ffprobe: ffprobe was not found on PATH; install the Debian package ffmpeg (apt-get install ffmpeg)"},
        {{"gzip"}, "convert", "",
         "cannot start convert: neither convert nor magick was found on PATH; install the Debian package imagemagick "
         "(apt-get install imagemagick)"},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.program + " with " + std::to_string(c.on_path.size()) + " programs on PATH");
        scratch_dir dir;
        for (const std::string& name : c.on_path) make_program(dir, name);
        path_for_test path(dir.path.string());
        if (c.runs.empty()) {
            try {
                tool_command(c.program);
                ADD_FAILURE() << "no failure";
            } catch (const run_failure& failure) {
                EXPECT_EQ(std::string(failure.what()), c.failure);
            }
            continue;
        }
        const program_command command = tool_command(c.program);
        EXPECT_EQ(command.name, c.program);
        EXPECT_EQ(command.path, (dir / c.runs).string());
        EXPECT_EQ(command.own_name, c.runs);
        // Only the convert that the Windows release brings gets an
        // environment of its own.
        EXPECT_TRUE(command.environment.empty());
        EXPECT_TRUE(magick_environment(choose_program(c.program), c.program).empty());
    }
}

// A program that cannot be started gives nothing as its first line, and
// no exception, as a question asked after a failure must.
TEST(FirstToolOutputLine, IsEmptyForAMissingProgram) {
    scratch_dir dir;
    path_for_test path(dir.path.string());
    EXPECT_EQ(first_tool_output_line("gzip", {"--version"}), "");
}

}  // namespace
