// End-to-end runs of reelpack on raw frames packed as they are, the usage
// texts, and the checks made before any stage runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/e2e.h"

namespace {

using namespace e2e;

// Runs the tool with dir as the directory it works in. The arguments leave out the program name.
// They and the options are taken by value, so a test can write them in braces and they are moved
// on.
run_result reelpack(const scratch_dir& dir, std::vector<std::string> args, run_options options = {}) {
    return run_reelpack(dir.path, std::move(args), std::move(options));
}

// Wanted when fewer than two words are given. It differs from second_usage in small ways: the
// brackets round the optional flags, the indents, a blank line and the end of ex2. The test
// compares whole texts, so the two cannot be merged.
const char* const first_usage =
    "\nusage: reelpack -intype filename%d [optional flags]\n intypes:\n  -r: raw\n"
    "  -p: png/jpg/any supported static image format\n  -g: gif\n"
    " Note: you can add a \"s\" to resize to 960x544 or \"l\" to resize to 960x128.\n\n optional flags:\n"
    "  -noloop: show the animation one time\n  -nocompress: disable compression (slow, not recommended)\n"
    "  -nopreload: dont load to RAM first (directly read from the *.img)\n"
    "  -slowmode: make it slower, but stable (no artifacts)\n\n"
    "  ex1: reelpack -p frame_%d.png -noloop => add PNGs to the bootanimation starting from frame_0.png, set to "
    "run-once mode\n"
    "  ex2: reelpack -sg anim.gif => resize and convert the anim.gif GIF to the bootanimation, the animation will "
    "loop\n\n";

// Wanted when there are at least two words but the first is not an accepted input type. The flags
// and ex1 are indented by one space here, but ex2 by two.
const char* const second_usage =
    "\nusage: reelpack -intype filename%d -optional flags-\n intypes:\n  -r: raw\n"
    "  -p: png/jpg/any supported static image format\n  -g: gif\n"
    " Note: you can add a \"s\" to resize to 960x544 or \"l\" to resize to 960x128.\noptional flags:\n"
    " -noloop: show the animation one time\n -nocompress: disable compression (slow, not recommended)\n"
    " -nopreload: dont load to RAM first (directly read from the *.img)\n"
    " -slowmode: make it slower, but stable (no artifacts)\n\n"
    " ex1: reelpack -p frame_%d.png -noloop => add PNGs to the bootanimation starting from frame_0.png, set it to "
    "run-once mode\n"
    "  ex2: reelpack -sg anim.gif => resize and convert the anim.gif GIF to the bootanimation, the animation will "
    "loop until the console boots\n\n";

// The number of words is judged first, then the type. So "-g" alone gets the first text although
// it is a valid type, while "--help" with a second word is just an unknown type.
TEST(UsageTexts, PrintedByteForByteWithStatus255AndNothingTouched) {
    struct usage_case {
        std::vector<std::string> args;
        const char* text;
        std::string err;  // the reason, on standard error before the text
    };
    const std::string needed = "reelpack: an input type and a source are needed\n";
    // The type must match exactly: a capital, a trailing space or an empty word is refused. The
    // resize letters do not go with raw frames, so "-sr" and "-lr" are refused too.
    const usage_case cases[] = {
        {{}, first_usage, needed},
        {{"-g"}, first_usage, needed},
        {{"-sg"}, first_usage, needed},
        {{"anim.gif"}, first_usage, needed},
        {{"--help", "anim.gif"}, second_usage, "reelpack: unknown input type \"--help\"\n"},
        {{"--version", "-g"}, second_usage, "reelpack: unknown input type \"--version\"\n"},
        {{"anim.gif", "-g"}, second_usage, "reelpack: unknown input type \"anim.gif\"\n"},
        {{"-G", "anim.gif"}, second_usage, "reelpack: unknown input type \"-G\"\n"},
        {{"-sr", "r%d"}, second_usage, "reelpack: unknown input type \"-sr\"\n"},
        {{"-x", "r%d"}, second_usage, "reelpack: unknown input type \"-x\"\n"},
        {{"", "r%d"}, second_usage, "reelpack: unknown input type \"\"\n"},
        // Words after the source are warned about only on an accepted line.
        {{"-lr", "r%d", "-noloop", "-nolop"}, second_usage, "reelpack: unknown input type \"-lr\"\n"},
        {{"-r ", "r%d"}, second_usage, "reelpack: unknown input type \"-r \"\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        // Both sources named in the cases exist, so a missing file cannot be why a line is
        // refused, and a line accepted by mistake has something to work on.
        write_file(dir / "anim.gif", "GIF89a not really");
        write_file(dir / "r0", "raw");
        snapshot before = take_snapshot(dir.path);
        run_result r = reelpack(dir, c.args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// The whole standard output of an uncompressed run over three raw frames. A change to any progress
// line must be made here too.
const char* const raw_transcript =
    "creating output file [boot_animation.img]\ncombining [boot_animation.img]...\n"
    "adding r0\nadding r1\nadding r2\n...done [boot_animation.img]\n";

// 330 is the 8-byte header, three 4-byte lengths and 10 + 0 + 300 bytes of frames. The empty r1
// does not end the series: it gets a record of length 0.
TEST(RawPack, ThreeFilesOf10And0And300BytesGiveThe330ByteImage) {
    scratch_dir dir;
    std::string r0 = random_bytes(10, 1), r2 = random_bytes(300, 2);
    write_file(dir / "r0", r0);
    write_file(dir / "r1", "");
    write_file(dir / "r2", r2);
    snapshot before = take_snapshot(dir.path);
    // No program is needed for this run, so an empty PATH must not matter.
    run_options options;
    options.replace_path = true;
    run_result r = reelpack(dir, {"-r", "r%d", "-nocompress"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, raw_transcript);
    // The run succeeds and still writes to standard error, because frames of these sizes are not
    // the console's. That is why the warning is compared in full instead of expecting nothing.
    EXPECT_EQ(r.err, odd_frames_warning(3, 3, "r0", "", 10));
    std::string image = read_file(dir / "boot_animation.img");
    // This must stop the test on failure, since substr throws when its start lies past the end of
    // a shorter image.
    ASSERT_EQ(image.size(), 330u);
    // The header holds the index of the last frame, lowest byte first, so three frames give 2, and
    // then four flag bytes. The explicit length 8 is needed because a string built from the bare
    // literal would end at the first zero byte.
    EXPECT_EQ(image.substr(0, 8), std::string("\x02\0\0\0\x01\0\0\0", 8));
    // Each record is a 4-byte length, lowest byte first, followed by the frame. The first length
    // is at 8 and its 10 bytes at 12 to 21, the empty record's length is at 22, and the third
    // length is at 26: 0x2c + 0x01 * 256 = 44 + 256 = 300.
    EXPECT_EQ(image.substr(8, 4), std::string("\x0a\0\0\0", 4));
    EXPECT_EQ(image.substr(12, 10), r0);
    EXPECT_EQ(image.substr(22, 4), std::string("\0\0\0\0", 4));
    EXPECT_EQ(image.substr(26, 4), std::string("\x2c\x01\0\0", 4));
    EXPECT_EQ(image.substr(30), r2);
    snapshot after = take_snapshot(dir.path);
    // Only entries that were there before are compared, as the new image would otherwise count as
    // a difference. The next check then makes sure that the image is the one new name, with no
    // temporary file beside it.
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

// The flags fill bytes 4 to 7 of the image. Byte 4 is 1 unless -noloop is given, byte 6 is set by
// -nopreload and byte 7 by -slowmode; byte 5 is 0 in all these cases.
TEST(RawPack, FlagBytesFollowTheFlags) {
    struct flag_case {
        std::vector<std::string> flags;
        std::string bytes;
    };
    // The order of the flags makes no difference, and an unknown word such as "bogus" does not
    // fail the run.
    const flag_case cases[] = {
        {{}, std::string("\x01\x00\x00\x00", 4)},
        {{"-noloop"}, std::string("\x00\x00\x00\x00", 4)},
        {{"-nopreload"}, std::string("\x01\x00\x01\x00", 4)},
        {{"-slowmode", "-noloop"}, std::string("\x00\x00\x00\x01", 4)},
        {{"-noloop", "-nopreload", "-slowmode", "-NOLOOP", "bogus"}, std::string("\x00\x00\x01\x01", 4)},
        {{"-nopreload", "-slowmode", "-noloop"}, std::string("\x00\x00\x01\x01", 4)},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        write_file(dir / "raw", "frame");
        std::vector<std::string> args = {"-r", "raw", "-nocompress"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        run_result r = reelpack(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string image = read_file(dir / "boot_animation.img");
        EXPECT_EQ(image.substr(4, 4), c.bytes);
        // One frame: last_frame 0 and 12 bytes more than the frame.
        EXPECT_EQ(image.size(), 8u + 4u + 5u);
        EXPECT_EQ(image.substr(0, 4), std::string(4, '\0'));
    }
}

TEST(RawPack, EveryByteValueSurvivesAndNamesWithPercentOrDirectoriesWork) {
    scratch_dir dir;
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // Line ends of both kinds and the byte 0x1a are what a file opened in text mode may change or
    // stop at on some systems. The frame is 256 + 5 = 261 bytes long.
    all += "\r\n\x1a\n\r";
    std::filesystem::create_directories(dir / "sub dir");
    write_file(dir / "sub dir/100%_000.bin", all);
    write_file(dir / "sub dir/100%_001.bin", all + all);
    snapshot before = take_snapshot(dir.path);
    // In the pattern "%%" stands for one percent sign and "%03d" pads the index to three digits,
    // so index 1 gives "sub dir/100%_001.bin".
    run_result r = reelpack(dir, {"-r", "sub dir/100%%_%03d.bin", "-nocompress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("adding sub dir/100%_001.bin\n"), std::string::npos) << r.out;
    image_contents image = parse_image(read_file(dir / "boot_animation.img"));
    ASSERT_TRUE(image.well_formed);
    EXPECT_EQ(image.last_frame, 1);
    EXPECT_EQ(image.records, (std::vector<std::string>{all, all + all}));
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
}

TEST(RawPack, AGapEndsTheSeriesAndAPlainNameIsOneFrame) {
    scratch_dir dir;
    // A std::string first, not a literal: on that GCC 12 -O3 warns falsely (-Wrestrict in libstdc++).
    for (int i : {0, 1, 3}) write_file(dir / (std::string("f") + std::to_string(i)), std::string(i + 1, 'a' + i));
    snapshot before = take_snapshot(dir.path);
    run_result r = reelpack(dir, {"-r", "f%d", "-nocompress"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The files are f0 "a", f1 "bb" and f3 "dddd". With f2 missing the series stops at f1, so the
    // last index is 1 and f3 is left out.
    image_contents image = parse_image(read_file(dir / "boot_animation.img"));
    EXPECT_EQ(image.last_frame, 1);
    EXPECT_EQ(image.records, (std::vector<std::string>{"a", "bb"}));

    // Without a conversion the name is taken as it stands. This run also finds the image of the
    // first one, which must be replaced: a single record is left.
    r = reelpack(dir, {"-r", "f3", "-nocompress"});
    ASSERT_EQ(r.status, 0) << r.err;
    image = parse_image(read_file(dir / "boot_animation.img"));
    EXPECT_EQ(image.records, (std::vector<std::string>{"dddd"}));
    EXPECT_EQ(image.last_frame, 0);
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
}

TEST(RawPack, AnExistingImageIsReplacedNotAddedTo) {
    scratch_dir dir;
    // The old image is far longer than the new one, so any old bytes kept at the end would show in
    // the comparison.
    write_file(dir / "boot_animation.img", random_bytes(5000, 9));
    write_file(dir / "r0", "new");
    run_result r = reelpack(dir, {"-r", "r%d", "-nocompress", "-noloop"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 15 bytes: 4 for last frame 0, 4 flag bytes that are all 0 because of -noloop, 4 for the
    // length 3, and "new".
    EXPECT_EQ(read_file(dir / "boot_animation.img"), std::string("\0\0\0\0\0\0\0\0\x03\0\0\0new", 15));
}

// Runs that must be refused before anything happens: status 1, one line on
// standard error, nothing on standard output, no file created or changed.
TEST(Refusals, BeforeAnyStageNothingIsTouched) {
    struct refusal {
        std::vector<std::string> args;
        std::string message_part;
        // When true, the run gets an empty PATH, so that gzip or the image converter cannot be
        // found.
        bool empty_path = false;
    };
    // 125 bytes are within the limit of 127, but a compressed run adds ".gz", which makes 128. The
    // file is created below, so that its absence is not what gets reported.
    std::string long_name(125, 'n');
    // The raw cases that test something else pass -nocompress, so they do not depend on gzip. In
    // the two cases with an empty PATH the frame r0 exists, which leaves the missing program as
    // the only reason to refuse.
    const refusal cases[] = {
        {{"-r", "r%s", "-nocompress"}, "unacceptable frame name pattern \"r%s\""},
        {{"-r", "r%d%d", "-nocompress"}, "more than one conversion"},
        {{"-r", "r%n", "-nocompress"}, "%n conversion is not allowed"},
        {{"-r", "r%", "-nocompress"}, "lone percent sign"},
        {{"-sg", "%*d.gif"}, "asterisk"},
        {{"-r", "r%ld", "-nocompress"}, "length modifier"},
        {{"-r", "missing%d", "-nocompress"}, "no frames: \"missing0\" does not exist"},
        {{"-p", "missing%d.png"}, "no frames: \"missing0.png\" does not exist"},
        {{"-g", "missing.gif"}, "no frames: \"missing.gif\" does not exist"},
        {{"-r", long_name}, "names may be at most 127 bytes"},
        {{"-r", "r%d"}, "gzip was not found on PATH; install the Debian package gzip", true},
        {{"-sp", "r%d", "-nocompress"}, "neither convert nor magick was found on PATH; install the Debian package imagemagick", true},
        {{"-r", "dir", "-nocompress"}, "\"dir\" is a directory"},
        {{"-r", "fifo", "-nocompress"}, "\"fifo\" is a FIFO"},
        {{"-r", "dangling", "-nocompress"}, "\"dangling\" is a symbolic link to nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        scratch_dir dir;
        write_file(dir / "r0", "raw frame");
        write_file(dir / "boot_animation.img", "earlier image");
        write_file(dir / long_name, "raw");
        std::filesystem::create_directory(dir / "dir");
        // Opening a FIFO for reading waits for a writer, and there is none here, so the tool has
        // to recognise it without such an open or the run would hang.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        std::filesystem::create_symlink("nowhere", dir / "dangling");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.replace_path = c.empty_path;
        run_result r = reelpack(dir, c.args, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("reelpack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// A kill while the image is being packed leaves the earlier image as it was,
// never a half-written one.
TEST(RawPack, KillWhilePackingLeavesTheEarlierImage) {
    scratch_dir dir;
    const std::string earlier = random_bytes(1000, 3);
    write_file(dir / "boot_animation.img", earlier);
    // Large frames keep the packing busy for a while.
    for (int i = 0; i < 60; ++i) write_file(dir / ("big" + std::to_string(i)), random_bytes(4 << 20, 100 + i));
    // One snapshot serves all attempts. The 60 frames of 4 MiB (4 << 20 bytes) come to 240 MiB.
    snapshot before = take_snapshot(dir.path);
    bool killed_while_packing = false;
    for (int attempt = 0; attempt < 5 && !killed_while_packing; ++attempt) {
        // The started run gets a separate directory here, so that nothing put there counts as a
        // new entry in dir.
        scratch_dir out;
        run_options options;
        options.cwd = dir.path;
        // Unlike the helper above, start takes the program name as the first argument, and the
        // working directory comes from the options.
        pid_t pid = start(reelpack_binary(), {reelpack_binary(), "-r", "big%d", "-nocompress"}, options, out.path);
        // Wait until the temporary image exists and has grown past its header.
        bool packing = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!packing && std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
                std::string name = entry.path().filename().string();
                // The temporary file can vanish between the listing and the size query. With an
                // error code the query does not throw and end the test.
                std::error_code ec;
                // The leading dot tells the temporary image from the finished one. The header is 8
                // bytes, so a ninth byte belongs to the first record.
                if (name.rfind(".boot_animation.img.", 0) == 0 && std::filesystem::file_size(entry.path(), ec) > 8)
                    packing = true;
            }
            int status;
            // With WNOHANG the call returns 0 while the run goes on. Once it returns pid, the
            // child has been collected and its number may be reused, so the code below must not
            // signal it or wait for it again.
            if (!packing && ::waitpid(pid, &status, WNOHANG) == pid) break;
        }
        if (!packing) continue;
        ::kill(pid, SIGKILL);
        // The files are compared only after this wait, because the process could still be writing
        // until it is gone.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The run may have ended by itself just before the signal, so the attempt counts only if
        // SIGKILL is what ended it.
        killed_while_packing = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_EQ(read_file(dir / "boot_animation.img"), earlier);
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
        // Only the abandoned temporary image may be new.
        for (const auto& name : new_entries(before, take_snapshot(dir.path))) {
            // SIGKILL cannot be caught, so the run has no chance to clean up. The leftover is
            // removed because the next attempt would take it for its own temporary image and kill
            // too early.
            EXPECT_EQ(name.rfind(".boot_animation.img.", 0), 0u) << name;
            std::filesystem::remove(dir / name);
        }
    }
    // Without this check the test would pass even if no run had been killed and nothing had been
    // compared.
    EXPECT_TRUE(killed_while_packing) << "the run never could be caught while packing";
}

// A raw frame after the first that is boot_animation.img under another
// name (a symbolic or a hard link) is refused: packed, it would be read
// while the image that replaces it is written. The earlier image stays.
// gzip refuses a link itself, so a compressed run fails there.
TEST(RawPack, ALaterFrameThatIsALinkToTheImageIsRefused) {
    // A hard link shares the file itself and has no target to follow, so comparing names or
    // resolving links would not be enough to find it.
    for (bool hard : {false, true}) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(std::string(hard ? "hard link" : "symbolic link") + (compress ? ", compressed" : ""));
            scratch_dir dir;
            // Two ordinary frames come first, which puts the link at index 2.
            write_file(dir / "r0", random_bytes(500, 1));
            write_file(dir / "r1", random_bytes(500, 2));
            write_file(dir / "boot_animation.img", "earlier image");
            if (hard)
                fs::create_hard_link(dir / "boot_animation.img", dir / "r2");
            else
                fs::create_symlink("boot_animation.img", dir / "r2");
            snapshot before = take_snapshot(dir.path);
            std::vector<std::string> args = {"-r", "r%d"};
            if (!compress) args.push_back("-nocompress");
            run_result r = run_reelpack(dir.path, args);
            EXPECT_EQ(r.status, 1) << r.err;
            // Takes the last line with its newline. The search starts at size - 2 to step over the
            // final newline: in "a\nb\n" it starts at 2, finds the newline at 1 and leaves "b\n".
            // With a single line nothing is found, and npos + 1 is 0, so the whole text is kept.
            std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
            // gzip may print a message of its own first, so only the last line is checked for a
            // compressed run. Without compression the refusal must be all there is.
            if (compress)
                EXPECT_EQ(last_line.rfind("reelpack: gzip failed on \"r2\"", 0), 0u) << r.err;
            else
                EXPECT_EQ(r.err, "reelpack: \"r2\" is boot_animation.img itself, which the run replaces\n");
            EXPECT_EQ(read_file(dir / "boot_animation.img"), "earlier image");
            snapshot after = take_snapshot(dir.path);
            EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
            // No new names at all: compressed copies of r0 and r1 made before r2 failed must be
            // gone as well.
            EXPECT_EQ(new_entries(before, after), std::vector<std::string>{});
        }
    }
}

}  // namespace
