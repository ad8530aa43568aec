// End-to-end failure paths of reelpack that need a particular fixture:
// programs that say nothing useful, files that cannot be packed, and a
// console that cannot be written to.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/e2e.h"

namespace {

using namespace e2e;

run_result reelpack(const scratch_dir& dir, std::vector<std::string> args, run_options options = {}) {
    return run_reelpack(dir.path, std::move(args), std::move(options));
}

struct expected_failure {
    std::string label;
    std::vector<std::string> args;
    std::string fake_convert, fake_gzip;  // script bodies; empty: the real one
    std::string message;
    bool only_fakes_on_path = false;
};

// Each case fails with status 1 and one "reelpack: " line naming the
// problem; the directory is exactly as it was before the run: the user's
// files and the earlier image as they were, and no file of the run left,
// the failed step's input included.
TEST(FailurePaths, ProgramsThatMisbehave) {
    const expected_failure cases[] = {
        {"convert writes nothing", {"-p", "img%d.png"}, "exit 0\n", "", "convert left no \"frame_0.rgba\" from \"img0.png\""},
        {"split writes nothing", {"-g", "anim.gif"}, "exit 0\n", "", "convert left no split frames from \"anim.gif\""},
        {"gzip writes nothing", {"-r", "r%d"}, "", "exit 0\n", "gzip left no \"r0.gz\" from \"r0\""},
        {"gzip cannot be started", {"-r", "r%d"}, "", "", "cannot start gzip: No such file or directory", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir, bin;
        write_file(dir / "r0", "raw");
        make_image(dir / "img0.png", 4, 4, 1);
        make_gif(dir / "anim.gif", 2, 4, 4);
        write_file(dir / "boot_animation.img", "earlier image");
        if (!c.fake_convert.empty()) write_script(bin.path, "convert", c.fake_convert);
        if (!c.fake_gzip.empty()) write_script(bin.path, "gzip", c.fake_gzip);
        if (c.only_fakes_on_path) {
            write_file(bin / "gzip", "#!/nonexistent/interpreter\n");
            fs::permissions(bin / "gzip", fs::perms::owner_all);
        }
        snapshot before = take_snapshot(dir.path);
        run_options options;
        if (c.only_fakes_on_path) {
            options.replace_path = true;
            options.path_only = {bin.path};
        } else {
            options.path_prefix = {bin.path};
        }
        run_result r = reelpack(dir, c.args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "reelpack: " + c.message + "\n");
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{});
    }
}

// A gzip older than 1.6 knows no -k and stops with status 1: the failure
// then asks gzip for its version and says which gzip is needed. A newer
// gzip that fails with status 1 (a full disk), or one that fails
// otherwise, gets no hint.
TEST(FailurePaths, AGzipWithoutKeepSaysWhichVersionIsNeeded) {
    const std::string failed = "reelpack: gzip failed on \"frame_0.rgba\" (exit status ";
    const std::string refuse_k = "echo \"gzip: invalid option -- 'k'\" >&2\nexit 1\n";
    struct gzip_case {
        const char* what;
        std::string fake;
        std::string err;
    };
    const gzip_case cases[] = {
        {"gzip 1.5", "[ \"$1\" = --version ] && { echo 'gzip 1.5'; echo 'Copyright'; exit 0; }\n" + refuse_k,
         "gzip: invalid option -- 'k'\n" + failed +
             "1)\nreelpack: hint: this is gzip 1.5, which knows no -k: the frames need gzip 1.6 or later\n"},
        {"gzip 1.3.12 of a Windows port", "[ \"$1\" = --version ] && { printf 'gzip 1.3.12\\r\\n'; exit 0; }\n" + refuse_k,
         "gzip: invalid option -- 'k'\n" + failed +
             "1)\nreelpack: hint: this is gzip 1.3.12, which knows no -k: the frames need gzip 1.6 or later\n"},
        {"gzip 1.12 failing with 1", "[ \"$1\" = --version ] && { echo 'gzip 1.12'; exit 0; }\nexit 1\n",
         failed + "1)\n"},
        {"gzip 2.0 failing with 1", "[ \"$1\" = --version ] && { echo 'gzip 2.0'; exit 0; }\nexit 1\n",
         failed + "1)\n"},
        {"a gzip that cannot say its version", "exit 1\n", failed + "1)\n"},
        {"an old gzip failing with 2", "[ \"$1\" = --version ] && { echo 'gzip 1.5'; exit 0; }\nexit 2\n",
         failed + "2)\n"},
    };
    for (const gzip_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir, bin;
        make_image(dir / "img0.png", 4, 4, 1);
        write_script(bin.path, "gzip", c.fake);
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {bin.path};
        run_result r = reelpack(dir, {"-p", "img%d.png"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

TEST(FailurePaths, FilesThatCannotBePacked) {
    struct file_case {
        std::string label;
        std::vector<std::string> args;
        std::string message;
    };
    const file_case cases[] = {
        {"directory in the series", {"-r", "r%d", "-nocompress"}, "\"r1\" is a directory, not a frame file"},
        {"record too long", {"-r", "huge", "-nocompress"},
         "\"huge\" is 2147483648 bytes long; a record holds at most 2147483647 bytes"},
        {"image name taken by a directory", {"-r", "r0", "-nocompress"}, ""},
        {"source is the image", {"-r", "boot_animation.img", "-nocompress"},
         "\"boot_animation.img\" is boot_animation.img itself, which the run replaces; copy it to another name first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        write_file(dir / "r0", "raw");
        if (c.label == "directory in the series") fs::create_directory(dir / "r1");
        if (c.label == "record too long") {
            write_file(dir / "huge", "");
            ASSERT_EQ(::truncate((dir / "huge").c_str(), 2147483648LL), 0);
        }
        if (c.label == "image name taken by a directory") fs::create_directory(dir / "boot_animation.img");
        else write_file(dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(dir.path);
        run_result r = reelpack(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("reelpack: ", 0), 0u) << r.err;
        if (!c.message.empty()) {
            EXPECT_EQ(r.err, "reelpack: " + c.message + "\n");
        } else {
            EXPECT_NE(r.err.find("cannot rename"), std::string::npos) << r.err;
        }
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

TEST(FailurePaths, AGapWithCompressionLeavesTheFramesAfterItAlone) {
    scratch_dir dir;
    // A std::string first, not a literal: on that GCC 12 -O3 warns falsely (-Wrestrict in libstdc++).
    for (int i : {0, 1, 3}) write_file(dir / (std::string("r") + std::to_string(i)), std::string(10, 'a' + i));
    snapshot before = take_snapshot(dir.path);
    run_result r = reelpack(dir, {"-r", "r%d"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_image(read_file(dir / "boot_animation.img")).records.size(), 2u);
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

// Lines printed before a program starts come before what it prints, also
// when standard output is a file.
TEST(FailurePaths, OutputIsFlushedBeforeEachProgramStarts) {
    scratch_dir dir, bin;
    write_file(dir / "r0", "a");
    write_file(dir / "r1", "b");
    write_script(bin.path, "gzip", "for last in \"$@\"; do :; done\necho \"gzip says $last\"\nexec /usr/bin/gzip \"$@\"\n");
    run_options options;
    options.path_prefix = {bin.path};
    run_result r = reelpack(dir, {"-r", "r%d"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("creating")),
              "compressing...\ncompressing r0\ngzip says r0\ncompressing r1\ngzip says r1\n...done\n");
}

// A console that cannot take the transcript is a failure found before the
// image is put in place; the earlier image stays.
TEST(FailurePaths, AnUnwritableStandardOutputKeepsTheEarlierImage) {
    for (bool broken_pipe : {false, true}) {
        SCOPED_TRACE(broken_pipe ? "closed pipe" : "full device");
        scratch_dir dir;
        make_gif(dir / "anim.gif", 2, 4, 4);
        write_file(dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.stdout_broken_pipe = broken_pipe;
        if (!broken_pipe) options.stdout_file = "/dev/full";
        run_result r = reelpack(dir, {"-g", "anim.gif"}, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(r.err.find("reelpack: ")), "reelpack: cannot write to standard output\n");
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

}  // namespace
