// A full disk: each run works in a small tmpfs that the test mounts, filled
// so that a chosen write runs out of space. The run ends with status 1 and
// one line on standard error, the earlier image is intact and the directory
// is exactly as before the run. Where mounting is not permitted the test is skipped and
// says why.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include "support/fault.h"

namespace {

using namespace fault;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

struct disk_case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const fs::path&)> make_sources;
    std::uint64_t keep_free;      // bytes left free once the sources are there
    std::string message;          // part of the tool's error line
    // The sources lie in "elsewhere", a second tmpfs, so that the image is
    // filled by the read and write loop and not by the kernel's copy, which
    // works only within one file system.
    bool sources_elsewhere = false;
    // Part of the hint line after the error, if one is expected: after a
    // split, the room left, never ImageMagick's limits or damage.
    std::string hint = "";
};

void raw_sources(const fs::path& dir, int count, std::size_t size) {
    // A std::string first, not a literal: on that GCC 12 -O3 warns falsely (-Wrestrict in libstdc++).
    for (int i = 0; i < count; ++i)
        e2e::write_file(dir / (std::string("r") + std::to_string(i)), e2e::random_bytes(size, 70 + i));
}

TEST(FullDisk, FailsWithStatus1AndKeepsTheEarlierImage) {
    const std::uint64_t disk_size = 8u << 20;
    const disk_case cases[] = {
        {"the image of raw frames does not fit", {"-r", "r%d", "-nocompress"},
         [](const fs::path& d) { raw_sources(d, 3, 300 * 1024); }, 400 * 1024, "No space left on device"},
        {"the disk is full before the run", {"-r", "r%d", "-nocompress"},
         [](const fs::path& d) { raw_sources(d, 2, 1000); }, 0, "No space left on device"},
        {"gzip runs out of space", {"-r", "r%d"}, [](const fs::path& d) { raw_sources(d, 3, 300 * 1024); },
         100 * 1024, "gzip failed on \"r0\" (exit status 1)"},
        {"the compressed frames fit, the image does not", {"-r", "r%d"},
         [](const fs::path& d) { raw_sources(d, 2, 300 * 1024); }, 700 * 1024, "No space left on device"},
        {"convert cannot write a raw frame", {"-sp", "pic%d.png"},
         [](const fs::path& d) {
             e2e::make_image(d / "pic0.png", 16, 16, 1);
             e2e::make_image(d / "pic1.png", 16, 16, 2);
         },
         500 * 1024, "convert failed on \"pic0.png\""},
        {"the second raw frame does not fit", {"-sp", "pic%d.png", "-nocompress"},
         [](const fs::path& d) {
             e2e::make_image(d / "pic0.png", 16, 16, 1);
             e2e::make_image(d / "pic1.png", 16, 16, 2);
         },
         3u << 20, "convert failed on \"pic1.png\""},
        {"no split frame fits", {"-g", "anim.gif"},
         [](const fs::path& d) { e2e::make_gif(d / "anim.gif", 6, 200, 150); }, 0,
         "convert failed to split \"anim.gif\"", false, "hint: the working directory's file system has only "},
        {"the split frames do not all fit", {"-g", "anim.gif"},
         [](const fs::path& d) { e2e::make_gif(d / "anim.gif", 6, 200, 150); }, 4 * 1024,
         "convert failed to split \"anim.gif\"", false, "hint: the working directory's file system has only "},
        // The second record runs out of space half-way, with no later write
        // that could fail in its place.
        {"raw frames from another file system do not fit", {"-r", "elsewhere/r%d", "-nocompress"},
         [](const fs::path& d) { raw_sources(d, 2, 300 * 1024); }, 400 * 1024, "No space left on device", true},
        {"compressed frames on another file system do not fit", {"-r", "elsewhere/r%d"},
         [](const fs::path& d) { raw_sources(d, 2, 300 * 1024); }, 400 * 1024, "No space left on device", true},
    };
    int tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir outer;
        fs::path dir = outer / "disk";
        small_tmpfs disk(dir, disk_size);
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        std::optional<small_tmpfs> elsewhere;
        if (c.sources_elsewhere) {
            elsewhere.emplace(dir / "elsewhere", disk_size);
            if (!elsewhere->mounted()) GTEST_SKIP() << elsewhere->why_not();
        }
        c.make_sources(c.sources_elsewhere ? dir / "elsewhere" : dir);
        e2e::write_file(dir / "boot_animation.img", e2e::random_bytes(20000, 5));
        fill_file_system(dir / "filler", c.keep_free);
        snapshot before = take_snapshot(dir);
        e2e::run_options options;
        options.cwd = dir;
        e2e::run_result r = e2e::run(e2e::reelpack_binary(), [&] {
            std::vector<std::string> argv = {e2e::reelpack_binary()};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            return argv;
        }(), options);
        ++tried;
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        expect_one_error_line(r.err, c.message, c.hint);

        // Exactly as before the run: no file of the run stays, the input
        // of the failed step included.
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir)), "");
    }
    std::cout << "[ full disk ] " << tried << " runs on a full file system\n";
}

}  // namespace
