// End-to-end runs of reelpack with compression: the real gzip for results,
// and a logging fake gzip first on PATH for arguments and failures.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

using namespace e2e;

using fixture = logged_tools;

TEST(Compression, RawRunPacksGzipFilesOfTheSourcesAndRemovesThem) {
    fixture f;
    std::vector<std::string> sources = {random_bytes(5000, 1), std::string(70000, 'z'), ""};
    // A std::string first, not a literal: on that GCC 12 -O3 warns falsely (-Wrestrict in libstdc++).
    for (std::size_t i = 0; i < sources.size(); ++i) write_file(f.dir / (std::string("r") + std::to_string(i)), sources[i]);
    write_file(f.dir / "boot_animation.img", "old");
    snapshot before = take_snapshot(f.dir.path);
    run_result r = f.reelpack({"-r", "r%d"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "compressing...\ncompressing r0\ncompressing r1\ncompressing r2\n...done\n"
              "creating output file [boot_animation.img]\ncombining [boot_animation.img]...\n"
              "adding r0.gz\nadding r1.gz\nadding r2.gz\n...done [boot_animation.img]\n");
    EXPECT_EQ(r.err, odd_frames_warning(3, 3, "r0", "", 5000));
    image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
    ASSERT_TRUE(image.well_formed);
    EXPECT_EQ(image.last_frame, 2);
    EXPECT_EQ(std::string(image.flags, image.flags + 4), std::string("\x01\x01\x00\x00", 4));
    ASSERT_EQ(image.records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(image.records[i].substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(gunzip(image.records[i]), sources[i]);
    }
    snapshot after = take_snapshot(f.dir.path);
    after.erase("boot_animation.img");
    before.erase("boot_animation.img");
    EXPECT_EQ(after, before);  // the sources are unchanged and no .gz is left
    EXPECT_EQ(read_call_log(f.log, "gzip"),
              (std::vector<std::vector<std::string>>{{"-9", "-k", "r0"}, {"-9", "-k", "r1"}, {"-9", "-k", "r2"}}));
}

TEST(Compression, NamesReachGzipAsOneArgumentAndLeadingHyphensAsFiles) {
    struct name_case {
        std::string pattern, first, argument;
    };
    const name_case cases[] = {
        {"sub/dir/f%d.raw", "sub/dir/f0.raw", "sub/dir/f0.raw"},
        {"with blanks %d", "with blanks 0", "with blanks 0"},
        {"-frame%d", "-frame0", "./-frame0"},
        {"-sub/f%d", "-sub/f0", "./-sub/f0"},
        {"quote'\"%d", "quote'\"0", "quote'\"0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        fixture f;
        fs::create_directories((f.dir / c.first).parent_path());
        write_file(f.dir / c.first, "frame bytes");
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({"-r", c.pattern});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("compressing " + c.first + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("adding " + c.first + ".gz\n"), std::string::npos) << r.out;
        EXPECT_EQ(read_call_log(f.log, "gzip"), (std::vector<std::vector<std::string>>{{"-9", "-k", c.argument}}));
        image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
        ASSERT_EQ(image.records.size(), 1u);
        EXPECT_EQ(gunzip(image.records[0]), "frame bytes");
        snapshot after = take_snapshot(f.dir.path);
        after.erase("boot_animation.img");
        EXPECT_EQ(after, before);
    }
}

// A compressor that fails or is killed ends the run: status 1, every file
// of this run removed, the earlier image kept. A compressed name that is
// taken, of any frame, refuses the run before anything is compressed.
TEST(Compression, AFailedCompressorStopsTheRunAndLosesNothing) {
    struct failure_case {
        std::string label;
        std::map<std::string, std::string> env;
        std::string existing_gz;
        std::string message;
        std::string out = "compressing...\ncompressing r0\ncompressing r1\n";
    };
    const failure_case cases[] = {
        {"fails", {{"FAKE_GZIP_FAIL", "r1"}}, "", "reelpack: gzip failed on \"r1\" (exit status 7)\n"},
        {"killed", {{"FAKE_GZIP_SIGNAL", "r1"}}, "", "reelpack: gzip failed on \"r1\" (killed by SIGKILL)\n"},
        {"output taken", {}, "r1.gz", "reelpack: \"r1.gz\" already exists; remove it or move it away first\n", ""},
        {"the last frame's output taken", {}, "r2.gz",
         "reelpack: \"r2.gz\" already exists; remove it or move it away first\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fixture f;
        // A std::string first, not a literal: on that GCC 12 -O3 warns falsely (-Wrestrict in libstdc++).
        for (int i = 0; i < 3; ++i) write_file(f.dir / (std::string("r") + std::to_string(i)), random_bytes(100, i));
        write_file(f.dir / "boot_animation.img", "earlier image");
        if (!c.existing_gz.empty()) write_file(f.dir / c.existing_gz, "the user's own " + c.existing_gz);
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({"-r", "r%d"}, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(r.err.find("reelpack: ")), c.message);
        EXPECT_EQ(r.out, c.out);
        if (!c.existing_gz.empty()) {
            EXPECT_TRUE(read_call_log(f.log, "gzip").empty());
        }
        EXPECT_EQ(take_snapshot(f.dir.path), before);
    }
}

TEST(Compression, ConvertedFramesAreCompressedThenRemovedAndAFailureLeavesNothing) {
    fixture f;
    for (int i = 0; i < 3; ++i) make_image(f.dir / ("img" + std::to_string(i) + ".png"), 16, 8, i);
    write_file(f.dir / "boot_animation.img", "earlier image");
    snapshot before = take_snapshot(f.dir.path);
    run_result r = f.reelpack({"-p", "img%d.png"}, {{"FAKE_GZIP_FAIL", "frame_1.rgba"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("reelpack: gzip failed on \"frame_1.rgba\" (exit status 7)\n"), std::string::npos) << r.err;
    snapshot after = take_snapshot(f.dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    // The frames of the run, the failed step's input and the compressed
    // frame 0 are all gone, so the next run starts clean.
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{});

    r = f.reelpack({"-p", "img%d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("compressing frame_2.rgba\n...done\n"), std::string::npos) << r.out;
    after = take_snapshot(f.dir.path);
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{});
    image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
    ASSERT_EQ(image.records.size(), 3u);
    for (const auto& record : image.records) EXPECT_EQ(gunzip(record).size(), 16u * 8u * 4u);
}

}  // namespace
