// End-to-end: reelinspect's report, byte for byte; its command line; the
// images it cannot open; and the runs of convert behind --extract and
// --preview, with fakes first on PATH that log their arguments or fail,
// hang or die on demand. Progress is shown on a terminal only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "inspect/inspect_command_line.h"
#include "support/e2e.h"
#include "support/inspect_fixtures.h"

extern char** environ;

namespace {

using namespace e2e;
using namespace inspect_fixtures;

// REELINSPECT_BINARY is a macro that must come from outside this code as the program's path. It
// serves both as the file to run and as argv[0].
std::string reelinspect_binary() { return REELINSPECT_BINARY; }

// Runs the program to its end inside the scratch directory, so the tests can name files by short
// relative paths and the expected messages hold no temporary directory names. The directory
// replaces a cwd already set in the options; the other fields, such as env or path_prefix, pass
// through. Tests that must act while the program runs, or that need a terminal, do not use this
// helper.
run_result reelinspect(const scratch_dir& dir, std::vector<std::string> args, run_options options = {}) {
    args.insert(args.begin(), reelinspect_binary());
    options.cwd = dir.path;
    return run(reelinspect_binary(), args, options);
}

// A row of the frame table, as the columns are laid out.
std::string row(const std::string& frame, const std::string& offset, const std::string& stored,
                const std::string& unpacked, const std::string& geometry) {
    // Pads on the left: "0" in a column of 7 becomes six spaces and the digit. A cell must fit its
    // column, because the width minus the length is unsigned and would wrap to a huge count for a
    // longer string.
    auto right = [](const std::string& s, std::size_t w) { return std::string(w - s.size(), ' ') + s; };
    return right(frame, 7) + right(offset, 12) + right(stored, 12) + right(unpacked, 12) + "  " + geometry + "\n";
}

// Each is 491520 bytes, exactly one 960x128 frame at 4 bytes a pixel. They are constants shared by
// the tests, so a test that needs other content has to build its own string.
const std::string strip_a = pattern_bytes(960 * 128 * 4, 21);
const std::string strip_b = pattern_bytes(960 * 128 * 4, 22);

// Two raw 960x128 frames and one of 16 bytes; all flags the other way.
std::string odd_raw_image() {
    // The first argument is the index of the last record, not the number of records, hence 2 for
    // three. The header takes 8 bytes and each record 4 more than its data, so the image is 8 + 2
    // * 491524 + 20 = 983076 bytes, the size that the report test expects.
    return header(2, 0, 0, 1, 1) + record(strip_a) + record(strip_b) + record("0123456789abcdef");
}

// The verdict of a well-formed image says that the console can play it
// only when every frame unpacks to a screen frame's size; otherwise it
// names the frames and why, and the status stays 0.
TEST(InspectReport, TheVerdictOnFramesOfOtherSizes) {
    // A full screen frame is 960 * 544 * 4 = 2088960 bytes, the larger of the two sizes that the
    // verdict accepts.
    const std::string screen = pattern_bytes(960 * 544 * 4, 5);
    const std::string tail = "; it shows only frames of 2088960 bytes (960x544x4) or 491520 bytes (960x128x4)\n";
    struct verdict_case {
        const char* what;
        std::string image;
        std::string verdict;  // the last line of the report
    };
    // Twelve empty records with a strip put in at index 3 make 13 records, of which 0 to 2 and 4
    // to 12 are empty. That is more than the verdict lists: it names eight of them and ends with
    // "...", yet still counts all 12.
    std::vector<std::string> many_empty(12, "");
    many_empty.insert(many_empty.begin() + 3, strip_a);
    // What counts is the unpacked size of each frame, so screen and strip frames may be mixed in
    // one image. Two screens in one record unpack to 2 * 2088960 = 4177920 bytes and are refused,
    // although both halves would be playable alone. However many frames are wrong, they give a
    // single warning.
    const verdict_case cases[] = {
        {"screen and strip frames", image({screen, strip_a}, 0), "verdict: well-formed; the console can play it\n"},
        {"compressed screen frames", image({gzip_member(screen), gzip_member(strip_b)}, 1),
         "verdict: well-formed; the console can play it\n"},
        {"empty records", image({"", strip_a, ""}, 0),
         "verdict: well-formed, with 1 warning; the console cannot play it as meant: 2 frames (0, 2) unpack to "
         "other sizes, the first to 0 bytes" + tail},
        {"an empty compressed record", image({gzip_member(screen), gzip_member("")}, 1),
         "verdict: well-formed, with 1 warning; the console cannot play it as meant: frame 1 unpacks to 0 bytes" +
             tail},
        {"a record of two frames' worth", image({gzip_member(screen + screen)}, 1),
         "verdict: well-formed, with 1 warning; the console cannot play it as meant: frame 0 unpacks to 4177920 "
         "bytes" + tail},
        {"many empty records", image(many_empty, 0),
         "verdict: well-formed, with 1 warning; the console cannot play it as meant: 12 frames (0, 1, 2, 4, 5, 6, "
         "7, 8, ...) unpack to other sizes, the first to 0 bytes" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "img", c.image);
        // The directory is compared before and after the run, because a plain report must leave no
        // file behind and change none.
        snapshot before = take_snapshot(dir.path);
        run_result r = reelinspect(dir, {"img"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Must come before the substr below: with a report shorter than the verdict the unsigned
        // subtraction would wrap and substr would throw, hiding the real output. ASSERT ends the
        // test here instead and prints what was received.
        ASSERT_GE(r.out.size(), c.verdict.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.verdict.size()), c.verdict) << r.out;
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

TEST(InspectReport, ARawImageWithAnOddFrame) {
    scratch_dir dir;
    write_file(dir / "img", odd_raw_image());
    snapshot before = take_snapshot(dir.path);
    run_result r = reelinspect(dir, {"img"});
    EXPECT_EQ(r.status, 0);
    // Offsets are where records start, not their data: the second is at 8 + 4 + 491520 = 491532
    // and the third 491524 later, at 983056. The total of record data, 2 * 491520 + 16, is also
    // 983056, but only by coincidence; the two numbers are worked out differently and would part
    // with other frame sizes.
    EXPECT_EQ(r.out,
              "image: img, 983076 bytes\n"
              "header:\n"
              "  last_frame  2     index of the last record\n"
              "  loop        0     the animation is shown one time\n"
              "  compress    0     the data of every record is a raw frame\n"
              "  nopreload   1     the console reads the frames from the image as it plays them\n"
              "  slowmode    1     slower playback, but stable (no artifacts)\n"
              "frames:\n" +
                  row("frame", "offset", "stored", "unpacked", "geometry") +
                  row("0", "8", "491520", "491520", "960x128") + row("1", "491532", "491520", "491520", "960x128") +
                  row("2", "983056", "16", "16", "unknown") +
                  "records found: 3\n"
                  "total: 983056 bytes of record data, 983056 bytes unpacked\n"
                  "preload: none; the frames are read from the image as they play\n"
                  "verdict: well-formed, with 1 warning; the console cannot play it as meant: frame 2 unpacks to "
                  "16 bytes; it shows only frames of 2088960 bytes (960x544x4) or 491520 bytes (960x128x4)\n");
    // The odd frame is a warning on standard error and does not change the status. Comparing the
    // whole text also shows that the two strip frames cause no warning of their own.
    EXPECT_EQ(r.err,
              "reelinspect: warning: img: 1 frame (the first is frame 2) unpacks to 16 bytes, which matches neither "
              "960x544x4 nor 960x128x4, the screen frames; give --size WxH to extract or preview them\n");

    // A frame of no known size cannot be extracted until --size names it.
    r = reelinspect(dir, {"img", "--extract", "out"});
    EXPECT_EQ(r.status, 1);
    // The search starts with a line end because the size warning is printed first, so the error is
    // not the first line of standard error.
    EXPECT_NE(r.err.find("\nreelinspect: frame 2 unpacks to 16 bytes, which fits neither 960x544 nor 960x128; give "
                         "--size WxH\n"),
              std::string::npos)
        << r.err;
    // The failed extraction must not leave the directory "out" behind. This also lets the next run
    // use the same name from a clean start.
    EXPECT_EQ(take_snapshot(dir.path), before);

    // 2x2 at 4 bytes a pixel is 16 bytes, the size of frame 2. The option does not get in the way
    // of the two strips, since all three frames are extracted.
    r = reelinspect(dir, {"img", "--extract", "out", "--size", "2x2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(row("2", "983056", "16", "16", "2x2 (--size)")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nextracted: 3 frames as out/frame_0.png to out/frame_2.png\n"), std::string::npos);
    // The real convert, called by its full path, turns the PNG back into raw RGBA samples. The 16
    // characters that were packed must come back unchanged, which shows that extraction neither
    // scales nor alters pixels.
    run_result px = run("/usr/bin/convert", {"convert", (dir / "out/frame_2.png").string(), "-depth", "8", "rgba:-"}, {});
    EXPECT_EQ(px.out, "0123456789abcdef");
    // Now "out" is a legitimate new entry, so only the entries that existed before are compared.
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
}

// A frame of 8 bytes a pixel is what a 16-bit source gives, but also what
// a still image that held two pictures gave: the bytes of two frames one
// after the other. The report never calls it 16-bit without the other.
TEST(InspectReport, AFrameOfEightBytesAPixelMayBeTwoFrames) {
    scratch_dir dir;
    // Two strips in one record are 2 * 491520 = 983040 bytes, which is also 960 * 128 * 8. The
    // size alone cannot tell the two meanings apart.
    const std::string two_frames = pattern_bytes(960 * 128 * 4, 31) + pattern_bytes(960 * 128 * 4, 32);
    write_file(dir / "img", image({gzip_member(two_frames)}, 1));
    snapshot before = take_snapshot(dir.path);
    run_result r = reelinspect(dir, {"img"});
    EXPECT_EQ(r.status, 0);
    // The data is compressed a second time just to learn its length, so gzip_member has to give
    // the same length for the same input.
    EXPECT_NE(r.out.find(row("0", "8", std::to_string(gzip_member(two_frames).size()), "983040",
                             "960x128 16-bit, or two 8-bit frames' worth")),
              std::string::npos)
        << r.out;
    // The wanted text goes on with a comma after "16-bit". A line that ends right after that word
    // would be the flat claim that this test rules out.
    EXPECT_EQ(r.out.find(" 16-bit\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "reelinspect: warning: img: 1 frame (the first is frame 0) unpacks to 983040 bytes, which matches "
              "neither 960x544x4 nor 960x128x4, the screen frames; taken as 960x128 at 8 bytes a pixel, as a 16-bit "
              "source gives, though it may as well be two 8-bit frames' worth of bytes, as a still image that held "
              "two pictures gives\n");
    EXPECT_EQ(take_snapshot(dir.path), before);
}

TEST(InspectReport, ACompressedImageWithTheUsualFlags) {
    scratch_dir dir;
    const std::string gz_a = gzip_member(strip_a), gz_b = gzip_member(strip_b);
    const std::string bytes = image({gz_a, gz_b}, 1);
    write_file(dir / "boot_animation.img", bytes);
    snapshot before = take_snapshot(dir.path);
    run_result r = reelinspect(dir, {"boot_animation.img"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The stored total is the sum of the gzip data alone, without the header or the 4 extra bytes
    // of each record.
    const std::string stored = std::to_string(gz_a.size() + gz_b.size());
    // The lengths are computed rather than written out, as they depend on the compressor. The
    // second record starts at 8 + 4 + the first one's data, hence the 12. The preload figure is
    // the size of the whole file, not of the unpacked frames, since the console holds the image in
    // RAM as it is.
    EXPECT_EQ(r.out,
              "image: boot_animation.img, " + std::to_string(bytes.size()) + " bytes\n" +
                  "header:\n"
                  "  last_frame  1     index of the last record\n"
                  "  loop        1     the animation repeats until the console boots\n"
                  "  compress    1     the data of every record is a gzip file\n"
                  "  nopreload   0     the console loads the image to RAM before it plays\n"
                  "  slowmode    0     normal playback\n"
                  "frames:\n" +
                  row("frame", "offset", "stored", "unpacked", "geometry") +
                  row("0", "8", std::to_string(gz_a.size()), "491520", "960x128") +
                  row("1", std::to_string(12 + gz_a.size()), std::to_string(gz_b.size()), "491520", "960x128") +
                  "records found: 2\n"
                  "total: " + stored + " bytes of record data, 983040 bytes unpacked\n"
                  "preload: " + std::to_string(bytes.size()) + " bytes of RAM, the whole image, loaded before playback\n"
                  "verdict: well-formed; the console can play it\n");
    EXPECT_EQ(take_snapshot(dir.path), before);
}

TEST(InspectReport, CommandLineErrorsGiveTheUsageTextAndStatus2) {
    struct usage_case {
        std::vector<std::string> args;
        std::string error;
    };
    // In "0x5" the width is 0, just below the range of 1 to 65535. "--extract" as the last
    // argument has no value after it, and an unknown option is refused even when an image is named
    // too.
    const usage_case cases[] = {
        {{}, "no image is named"},
        {{"img", "other"}, "more than one image is named (\"img\" and \"other\")"},
        {{"img", "--size", "0x5"}, "--size takes WIDTHxHEIGHT, each 1 to 65535, such as 640x360, not \"0x5\""},
        {{"img", "--extract"}, "--extract needs a value"},
        {{"--frames", "img"}, "unknown option \"--frames\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        scratch_dir dir;
        // A readable image is present in each case, so the refusal can only come from the command
        // line.
        write_file(dir / "img", odd_raw_image());
        snapshot before = take_snapshot(dir.path);
        run_result r = reelinspect(dir, c.args);
        EXPECT_TRUE(r.exited);
        // Status 2 is kept for mistakes in the command line; failures with files, output or
        // convert give 1 in the other tests. The empty standard output below shows that no report
        // was begun.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The error comes first and the usage text follows, both on standard error. Here
        // reelinspect names the namespace of the included header, not the helper function above,
        // because a name before :: is never looked up as a function.
        EXPECT_EQ(r.err, "reelinspect: " + c.error + "\n" + reelinspect::inspect_usage_text);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
    scratch_dir dir;
    // Help that was asked for is a success, so the same text goes to standard output with status 0
    // and no error line.
    run_result r = reelinspect(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, reelinspect::inspect_usage_text);
    EXPECT_EQ(r.err, "");
}

TEST(InspectReport, WhatIsNoImageFileIsRefusedWithoutWaiting) {
    struct refusal {
        const char* name;
        std::string err;
    };
    const refusal cases[] = {
        {"missing.img", "reelinspect: cannot open \"missing.img\": No such file or directory\n"},
        {"adir", "reelinspect: \"adir\" is a directory, not an image file\n"},
        {"fifo", "reelinspect: \"fifo\" is a FIFO, not an image file\n"},
        {"-dash", "reelinspect: cannot open \"-dash\": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        fs::create_directory(dir / "adir");
        // Nothing ever writes to this FIFO. An ordinary open for reading would block until a
        // writer came, so the program has to find out what the file is without waiting on it.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        snapshot before = take_snapshot(dir.path);
        // The "--" ends the options. Without it "-dash" would be taken for an option instead of
        // the name of a file that does not exist.
        run_result r = reelinspect(dir, {"--", c.name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// Two raw strips, loop 0.
std::string two_strips() { return header(1, 0, 0) + record(strip_a) + record(strip_b); }

TEST(InspectReport, AFailingStandardOutputIsAFailureAndStopsTheExtraction) {
    for (bool extract : {false, true}) {
        SCOPED_TRACE(extract);
        scratch_dir dir;
        write_file(dir / "img", two_strips());
        snapshot before = take_snapshot(dir.path);
        run_options options;
        // A write to a pipe without a reader raises SIGPIPE, which by default kills the process
        // silently. The checks below therefore ask for a normal exit with status 1 and for one
        // error line.
        options.stdout_broken_pipe = true;
        std::vector<std::string> args = {"img"};
        if (extract) args.insert(args.end(), {"--extract", "out"});
        run_result r = reelinspect(dir, args, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "reelinspect: cannot write to standard output\n");
        // With --extract, "out" must not exist either: once the report cannot be written, no
        // frames may be left behind.
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

TEST(InspectReport, ConvertGetsTheFrameOnStandardInputWithTheseArguments) {
    scratch_dir dir;
    const fs::path bin = dir / "bin", log = dir / "convert.log";
    write_logging_fakes(bin, log);
    write_file(dir / "img", two_strips());
    run_options options;
    options.path_prefix = {bin};
    // Extraction and preview are asked for together so that the log shows their order as well as
    // their arguments.
    run_result r = reelinspect(dir, {"img", "--extract", "x", "--preview", "sheet.png"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    // There is no resize and no background here, so an extracted frame keeps its own pixels. PNG32
    // makes convert write red, green, blue and alpha even where a picture could do with less.
    const std::vector<std::string> exact = {"-size", "960x128", "-depth", "8", "rgba:-", "PNG32:-"};
    // A sheet's tile: the frame on a checkerboard, over its label.
    auto tile = [](const std::string& label) {
        // The ">" in the resize only ever shrinks: a 960x128 frame becomes 240x32, and a smaller
        // one keeps its size. The clone is filled with the checkerboard, and +swap then puts it
        // beneath the frame, so transparent parts show the pattern. The label is appended below,
        // and the border goes around both.
        return std::vector<std::string>{"-size", "960x128", "-depth", "8", "rgba:-", "-resize", "240x136>", "(",
                                        "+clone", "-tile", "pattern:checkerboard", "-draw", "color 0,0 reset", "+tile",
                                        ")", "+swap", "-composite", "-alpha", "off", "-background", "#202020", "(",
                                        "-size", "x18", "-fill", "#e0e0e0", "-font", "DejaVu-Sans", "-pointsize", "13",
                                        "-gravity", "center", "label:" + label, ")", "-append", "-bordercolor",
                                        "#202020", "-border", "2", "+repage", "PNG32:-"};
    };
    // The inner parentheses join one row of tiles side by side, and the outer -append stacks the
    // rows. Two frames give a single row.
    const std::vector<std::string> sheet = {"-background", "#202020", "(", "000000.png", "000001.png", "+append", ")",
                                            "-append", "+repage", "png:-"};
    // The whole list is compared, so an extra call, a missing one or a change of order fails: both
    // extractions come first, then the tiles, then the sheet that needs them.
    EXPECT_EQ(read_call_log(log, "convert"),
              (std::vector<std::vector<std::string>>{exact, exact, tile("frame 0"), tile("frame 1"), sheet}));

    // The log keeps growing from run to run, so it is removed to let the second check see only the
    // calls of the GIF preview.
    fs::remove(log);
    r = reelinspect(dir, {"img", "--preview", "anim.gif"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    // Frames of a GIF get the same checkerboard as tiles but no label or border, and they are
    // shrunk to fit 480x272, which makes a strip 480x64.
    const std::vector<std::string> small = {"-size", "960x128", "-depth", "8", "rgba:-", "-resize", "480x272>", "(",
                                            "+clone", "-tile", "pattern:checkerboard", "-draw", "color 0,0 reset",
                                            "+tile", ")", "+swap", "-composite", "-alpha", "off", "PNG32:-"};
    // A GIF delay counts hundredths of a second, so 4 means 25 frames a second. The loop count of
    // 1 follows from the image's loop flag of 0: the animation plays once.
    const std::vector<std::string> gif = {"-delay", "4", "-loop", "1", "-dispose", "Background", "000000.png",
                                          "000001.png", "gif:-"};
    EXPECT_EQ(read_call_log(log, "convert"), (std::vector<std::vector<std::string>>{small, small, gif}));
    // The scratch directory of the preview is gone.
    for (const auto& entry : fs::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().filename().string().rfind(".reelinspect", 0), std::string::npos) << entry.path();
}

TEST(InspectReport, AFailedConvertLeavesNothingBehind) {
    struct failure_case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        std::string last_error;
        bool fake_says;  // the fake prints its own line first
    };
    // The value of FAKE_CONVERT_FAIL picks the call by its output: "PNG32" hits the first frame or
    // tile, while "gif:-" and "png:-" let those pass and hit the call that joins them. Status 7
    // comes from the logging fake and 9 from the counting wrapper, so each message shows which of
    // the two failed.
    const failure_case cases[] = {
        {"exit status", {{"FAKE_CONVERT_FAIL", "PNG32"}}, {"--extract", "out"},
         "reelinspect: convert failed on frame 0: exit status 7\n", true},
        {"signal", {{"FAKE_CONVERT_SIGNAL", "PNG32"}}, {"--extract", "out"},
         "reelinspect: convert failed on frame 0: killed by SIGKILL\n", false},
        {"second frame", {{"FAIL_ON_CALL", "2"}}, {"--extract", "out"},
         "reelinspect: convert failed on frame 1: exit status 9\n", false},
        {"existing directory", {{"FAIL_ON_CALL", "2"}}, {"--extract", "keep"},
         "reelinspect: convert failed on frame 1: exit status 9\n", false},
        {"tile", {{"FAKE_CONVERT_FAIL", "PNG32"}}, {"--preview", "p.gif"},
         "reelinspect: convert failed on frame 0: exit status 7\n", true},
        {"preview", {{"FAKE_CONVERT_FAIL", "gif:-"}}, {"--preview", "p.gif"},
         "reelinspect: convert failed on the preview \"p.gif\": exit status 7\n", true},
        {"sheet", {{"FAKE_CONVERT_FAIL", "png:-"}}, {"--preview", "p.png"},
         "reelinspect: convert failed on the preview \"p.png\": exit status 7\n", true},
        // The frames extracted before a failed preview go with it.
        {"preview after extraction", {{"FAKE_CONVERT_FAIL", "gif:-"}}, {"--extract", "out", "--preview", "p.gif"},
         "reelinspect: convert failed on the preview \"p.gif\": exit status 7\n", true},
        {"sheet after extraction", {{"FAKE_CONVERT_FAIL", "png:-"}}, {"--extract", "keep", "--preview", "p.png"},
         "reelinspect: convert failed on the preview \"p.png\": exit status 7\n", true},
        // A convert that ends successfully before it has read the whole frame.
        {"stops reading", {{"READ_PART", "1"}}, {"--extract", "out"},
         "reelinspect: convert stopped reading frame 0 before its end\n", false},
        {"stops reading a tile", {{"READ_PART", "1"}}, {"--preview", "p.gif"},
         "reelinspect: convert stopped reading frame 0 before its end\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const fs::path bin = dir / "bin", log = dir / "convert.log";
        write_logging_fakes(bin, log);
        // A wrapper that fails on its Nth call, after the logging fake.
        write_script(dir / "counting", "convert",
                     "n=$(cat '" + (dir / "calls").string() + "' 2>/dev/null || echo 0); n=$((n + 1))\n"
                     "echo $n > '" + (dir / "calls").string() + "'\n"
                     "[ \"$n\" = \"$FAIL_ON_CALL\" ] && exit 9\n"
                     "if [ -n \"$READ_PART\" ]; then head -c 1000 >/dev/null; echo picture; exit 0; fi\n"
                     "exec '" + (bin / "convert").string() + "' \"$@\"\n");
        write_file(dir / "img", two_strips());
        fs::create_directory(dir / "keep");
        // A directory that existed before the run must survive the clean-up along with this file;
        // only what the run itself added may go.
        write_file(dir / "keep/mine.txt", "the user's");
        // Taken after the scripts and the user's directory are written, so they count as existing
        // entries and only the log and the counter may be new.
        snapshot before = take_snapshot(dir.path);
        run_options options;
        // Only the wrapper is put on PATH. It reaches the logging fake by its full path and so
        // cannot call itself.
        options.path_prefix = {dir / "counting"};
        options.env = c.env;
        std::vector<std::string> args = {"img"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = reelinspect(dir, args, options);
        EXPECT_EQ(r.status, 1);
        // The comparison is exact: whatever the fake prints is passed on first, and just one error
        // of reelinspect follows it.
        EXPECT_EQ(r.err, (c.fake_says ? "fake convert: failing on purpose\n" : "") + c.last_error);
        // In the cases where the preview fails after a complete extraction the frames are removed
        // again, so the line that announces them must not have been printed.
        EXPECT_EQ(r.out.find("extracted:"), std::string::npos);
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        // A leftover frame, an unfinished preview or a scratch directory would show up here under
        // a name that is not allowed.
        for (const auto& name : new_entries(before, after))
            EXPECT_TRUE(name == "convert.log" || name == "calls") << name;
    }
}

TEST(InspectReport, NothingIsWrittenOverAndAMissingConvertIsNamed) {
    struct refusal {
        const char* what;
        std::vector<std::string> args;
        std::string error;
        bool empty_path = false;
    };
    // In "out" it is frame_1.png that exists, not frame_0.png, so a check made only as each frame
    // is written would come too late for the first one. Likewise an existing preview must stop the
    // run without leaving the directory "new". For "no/such" the missing parent is not created.
    const refusal cases[] = {
        {"frame there", {"--extract", "out"}, "\"out/frame_1.png\" already exists; reelinspect does not write over files"},
        {"preview there", {"--preview", "old.gif"}, "\"old.gif\" already exists; reelinspect does not write over files"},
        {"preview there, with extraction", {"--extract", "new", "--preview", "old.gif"},
         "\"old.gif\" already exists; reelinspect does not write over files"},
        {"extract into a file", {"--extract", "old.gif"}, "\"old.gif\" is not a directory"},
        {"no parent", {"--extract", "no/such"}, "cannot create \"no/such\": No such file or directory"},
        {"no convert", {"--extract", "new"},
         "neither convert nor magick was found on PATH; install the Debian package imagemagick (apt-get install imagemagick)",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "img", two_strips());
        fs::create_directory(dir / "out");
        write_file(dir / "out/frame_1.png", "not a picture");
        write_file(dir / "old.gif", "an old preview");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        // With no path_prefix set, replacing PATH leaves no directory where convert or magick
        // could be found.
        options.replace_path = c.empty_path;
        std::vector<std::string> args = {"img"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = reelinspect(dir, args, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "reelinspect: " + c.error + "\n");
        // The report is still printed in full; the refusal concerns only the extraction or preview
        // that was to follow it.
        EXPECT_NE(r.out.find("verdict: well-formed"), std::string::npos);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
    // The report alone starts no program.
    scratch_dir dir;
    write_file(dir / "img", two_strips());
    run_options options;
    options.replace_path = true;
    EXPECT_EQ(reelinspect(dir, {"img"}, options).status, 0);
}

TEST(InspectReport, AnInterruptStopsConvertAndRemovesWhatWasWritten) {
    // The program's output files go to a directory of their own, so that they do not appear among
    // the new entries of the one being checked.
    scratch_dir dir, out;
    const fs::path bin = dir / "bin", log = dir / "convert.log";
    write_logging_fakes(bin, log);
    write_file(dir / "img", two_strips());
    // This is taken before the wrapper below is written, which is why "second" and "once" have to
    // be allowed as new names at the end.
    snapshot before = take_snapshot(dir.path);
    run_options options;
    options.cwd = dir.path;
    options.path_prefix = {bin};
    // The first frame goes through; the second one's convert hangs.
    write_script(dir / "second", "convert",
                 "if [ -e '" + (dir / "once").string() + "' ]; then FAKE_CONVERT_HANG=PNG32; export FAKE_CONVERT_HANG; "
                 "fi\n: > '" + (dir / "once").string() + "'\nexec '" + (bin / "convert").string() + "' \"$@\"\n");
    options.path_prefix = {dir / "second"};
    pid_t pid = start(reelinspect_binary(), {reelinspect_binary(), "img", "--extract", "frames"}, options, out.path);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The second entry in the log means that frame 0 is finished and the convert of frame 1 has
    // started. Waiting for it, rather than for a fixed time, puts the interrupt at a known point;
    // the deadline keeps a broken run from hanging the test.
    while (read_call_log(log, "convert").size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(read_call_log(log, "convert").size(), 2u);
    // The frame has to exist now, or its absence after the interrupt would prove nothing.
    EXPECT_TRUE(fs::exists(dir / "frames/frame_0.png"));
    ::kill(pid, SIGINT);
    // The signal went to reelinspect alone, not to its process group, so the hanging convert did
    // not get it and reelinspect has to stop it by itself.
    int status = wait_or_kill(pid, "reelinspect");
    ASSERT_TRUE(WIFEXITED(status));
    // The program handles the signal and exits by its own means; had SIGINT killed it, the check
    // for a normal exit above would fail.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(out / "err.txt"), "reelinspect: interrupted by SIGINT\n");
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    // Neither "frames" nor anything in it is on the list, so the finished first frame must be gone
    // as well.
    for (const auto& name : new_entries(before, after))
        EXPECT_TRUE(name == "convert.log" || name == "once" || name.rfind("second", 0) == 0 ||
                    name.rfind("bin", 0) == 0)
            << name;
}

// Runs reelinspect with its standard output on a terminal and returns what
// the terminal received.
std::string run_on_terminal(const scratch_dir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {reelinspect_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options options;
    options.cwd = dir.path;
    int status = 0;
    // Standard error goes to a file, so the returned text is only what was written to standard
    // output.
    std::string seen = e2e::run_on_terminal(reelinspect_binary(), argv, options, 1, dir / "err.txt", status);
    // It throws because the ASSERT macros work only in functions that return void. GoogleTest
    // reports the exception as a failure of the calling test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("reelinspect failed: " + seen);
    return seen;
}

TEST(InspectReport, ProgressIsShownOnATerminalOnly) {
    scratch_dir dir;
    write_file(dir / "img", two_strips());
    // Each progress text starts with a carriage return, which goes back to the start of the line,
    // and ends with ESC [K, which clears what a longer text left there. The pair with nothing
    // between wipes the line before a result is printed. The loop checks that every part is
    // present, not their order.
    std::string seen = run_on_terminal(dir, {"img", "--extract", "frames", "--preview", "p.gif"});
    // The terminal turns each line end into CR LF.
    for (const char* part : {"\rextracting frame 1 of 2\x1b[K", "\rextracting frame 2 of 2\x1b[K", "\r\x1b[K",
                             "extracted: 2 frames as frames/frame_0.png to frames/frame_1.png\r\n",
                             "\rpreview: frame 2 of 2\x1b[K", "\rpreview: writing p.gif\x1b[K",
                             "preview: p.gif, an animated GIF of 2 frames at 25 frames a second\r\n"})
        EXPECT_NE(seen.find(part), std::string::npos) << part;
    EXPECT_TRUE(fs::exists(dir / "frames/frame_1.png"));

    // Not on a terminal: the same run prints no progress at all.
    scratch_dir quiet;
    // A fresh directory is needed, since the first one already holds the frames and the preview,
    // and reelinspect refuses to write over files.
    write_file(quiet / "img", two_strips());
    run_result r = reelinspect(quiet, {"img", "--extract", "frames", "--preview", "p.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find("\x1b"), std::string::npos);
    // The two result lines must follow each other directly, with nothing of the progress between
    // them.
    EXPECT_NE(r.out.find("\nextracted: 2 frames as frames/frame_0.png to frames/frame_1.png\npreview: p.gif, an "
                         "animated GIF of 2 frames at 25 frames a second\n"),
              std::string::npos)
        << r.out;
}

// An error while the progress line stands erases the line first, so that
// the error starts a line of its own on the terminal that shows both: here
// convert fails on the second of two frames that are being extracted.
TEST(InspectReport, AnErrorErasesTheProgressLineFirst) {
    // The wrapper and its marker file live in a second scratch directory. That keeps them out of
    // the snapshot, so the last check can demand that nothing at all has changed.
    scratch_dir dir, bin;
    write_script(bin.path, "convert",
                 "if [ -e '" + (bin / "once").string() + "' ]; then exit 9; fi\n"
                 ": > '" + (bin / "once").string() + "'\nexec /usr/bin/convert \"$@\"\n");
    write_file(dir / "img", two_strips());
    snapshot before = take_snapshot(dir.path);
    run_options options;
    options.cwd = dir.path;
    options.path_prefix = {bin.path};
    int status = 0;
    // Unlike in the test before, no file is named for standard error, so both streams reach the
    // same terminal and their order can be checked.
    std::string seen = e2e::run_on_terminal(reelinspect_binary(), {reelinspect_binary(), "img", "--extract", "frames"},
                                            options, 0, "", status);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 1) << seen;
    // The report, then the progress lines; the terminal turns each line end
    // into CR LF.
    const std::string end = "verdict: well-formed; the console can play it\r\n"
                            "\rextracting frame 1 of 2\x1b[K\rextracting frame 2 of 2\x1b[K\r\x1b[K"
                            "reelinspect: convert failed on frame 1: exit status 9\r\n";
    ASSERT_GE(seen.size(), end.size()) << seen;
    EXPECT_EQ(seen.substr(seen.size() - end.size()), end);
    // Frame 0 had been extracted by the real convert before the failure, so an unchanged directory
    // shows that it was removed together with "frames".
    EXPECT_EQ(take_snapshot(dir.path), before);
}

}  // namespace
