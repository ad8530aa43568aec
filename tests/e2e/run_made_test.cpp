// End-to-end: on a terminal, the run ends with one line on standard error
// that says what it made: the frames, the image's size, what a preload
// takes (the same number that reelinspect reports), one pass's length at
// -fps=N, and how to watch it. Standard output is the same as off a
// terminal, and off a terminal the line is not written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

TEST(RunMade, OneLineOnATerminalAfterTheImage) {
    struct made_case {
        words args;
        int fps;
        bool nopreload;
    };
    const made_case cases[] = {
        {{"-g", "anim.gif", "-fps=10", "-boomerang"}, 10, false},
        {{"-g", "anim.gif", "-nopreload", "-hold=2"}, 0, true},
        {{"-p", "img%d.png"}, 0, false},
    };
    for (const made_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        scratch_dir dir, other;
        make_gif(dir / "anim.gif", 3, 40, 30);
        make_image(dir / "img0.png", 6, 4, 1);
        // The same sources in another directory, for the run off a terminal.
        fs::copy(dir.path, other.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.cwd = dir.path;
        words argv = {reelpack_binary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int status = -1;
        const std::string seen = run_on_terminal(reelpack_binary(), argv, options, 2, other / "out.txt", status);
        ASSERT_TRUE(WIFEXITED(status)) << seen;
        ASSERT_EQ(WEXITSTATUS(status), 0) << seen;
        const std::string image = read_file(dir / "boot_animation.img");
        const image_contents records = parse_image(image);
        ASSERT_TRUE(records.well_formed);
        const std::string bytes = std::to_string(image.size()) + " bytes";
        const std::size_t frames = records.records.size();
        std::string line = "reelpack: made " + std::to_string(frames) + (frames == 1 ? " frame, " : " frames, ") + bytes;
        line += c.nopreload ? "; no preload: the console reads the frames from the image as they play"
                            : "; a preload takes " + bytes + " of the console's RAM";
        if (c.fps) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(records.records.size()) / c.fps);
            line += std::string("; one pass lasts ") + seconds + " s at 10 frames a second";
        }
        line += "; watch it: reelinspect boot_animation.img --player player.html";
        // The last line the terminal shows (it writes a line end as \r\n).
        EXPECT_NE(seen.find(line + "\r\n"), std::string::npos) << seen;
        EXPECT_EQ(seen.size() - seen.rfind(line), line.size() + 2) << seen;
        // reelinspect reports the same preload.
        run_options in_dir;
        in_dir.cwd = dir.path;
        run_result report = run(REELINSPECT_BINARY, {REELINSPECT_BINARY, "boot_animation.img"}, in_dir);
        EXPECT_NE(report.out.find(c.nopreload ? "preload: none" : "preload: " + bytes + " of RAM"), std::string::npos)
            << report.out;
        // Off a terminal: the same standard output, and no such line.
        scratch_dir again;
        fs::copy(other.path, again.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(again / "out.txt");
        run_result plain = run_reelpack(again.path, c.args);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.out, read_file(other / "out.txt"));
        EXPECT_EQ(plain.err.find("made "), std::string::npos) << plain.err;
        // The same records (the compressed frames keep their sources'
        // times, which the copies do not have).
        const image_contents plain_records = parse_image(read_file(again / "boot_animation.img"));
        ASSERT_EQ(plain_records.records.size(), frames);
        for (std::size_t i = 0; i < frames; ++i)
            EXPECT_TRUE(gunzip(plain_records.records[i]) == gunzip(records.records[i])) << "record " << i;
        EXPECT_EQ(differences(before, take_snapshot(dir.path), compared::entries_of_before), "");
    }
}

}  // namespace
