// What the tools say, end to end: the answers to --help and --version, the
// reason before a usage text, the warnings of a run that succeeds, the
// hints after an error, and the progress line of a GIF's extraction on a
// terminal. Each case pins standard output (the same transcript as
// without the new words), the status and every line of standard error, and
// that the user's files are as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/usage_texts.h"
#include "inspect/inspect_command_line.h"
#include "support/e2e.h"
#include "version.h"

// Runs the two command-line tools as child processes in scratch directories and compares their
// output with expected text built here. Small maker functions write the input files, transcript()
// builds the expected standard output, and ignoring(), one_source and odd_frames_warning() supply
// the expected warnings. The tests are mostly tables of cases: a loop makes the files, takes a
// snapshot of the directory, runs the tool, then compares status, streams and snapshot. The
// snapshot has to come after the inputs are written and before the run, or the comparison says
// nothing about the run. The terminal tests put a fake convert first on PATH, whose sleeps keep
// the progress line visible long enough to be checked.
extern char** environ;

namespace {

using namespace e2e;

using maker = std::function<void(const fs::path&)>;

// Returns a closure, so a table can state what a file holds before its directory exists. The
// captures are copies because the closure is called after this function has returned.
maker raw(std::size_t size, std::uint32_t seed) {
    return [=](const fs::path& to) { write_file(to, random_bytes(size, seed)); };
}
maker png(int w, int h, int seed) {
    return [=](const fs::path& to) { make_image(to, w, h, seed); };
}
maker gif(int frames, int w, int h) {
    return [=](const fs::path& to) { make_gif(to, frames, w, h); };
}

// A frame is width x height x 4 bytes: 2088960 for the screen and 491520 for the strip. Raw frames
// of these two sizes bring no size warning, so cases about other messages use them to keep
// standard error free of it.
constexpr std::size_t screen_bytes = 960 * 544 * 4;
constexpr std::size_t strip_bytes = 960 * 128 * 4;

// The transcript of a run that succeeds: the GIF's extraction when gif is
// given, the conversion of converted (the split frames or the still
// images), the compression of the records, and the image.
std::string transcript(const std::string& gif, const std::vector<std::string>& converted,
                       std::vector<std::string> records, bool compress) {
    std::string out;
    if (!gif.empty()) out += "extracting...\nwait ( " + gif + " )\n...done\n";
    if (!converted.empty()) {
        out += "converting...\n";
        // Converted frames replace whatever records the caller passed, since the image is then
        // built from the frame_N.rgba files. A caller with converted names therefore passes {} for
        // records.
        records.clear();
        for (std::size_t n = 0; n < converted.size(); ++n) {
            out += "converting " + converted[n] + "\n";
            records.push_back("frame_" + std::to_string(n) + ".rgba");
        }
        out += "...done\n";
    }
    if (compress) {
        out += "compressing...\n";
        // The loop takes each record by reference so that the suffix lasts into the "adding" lines
        // below. With converted = {"p0.png"} and compress set, the text says "compressing
        // frame_0.rgba" and later "adding frame_0.rgba.gz".
        for (std::string& r : records) {
            out += "compressing " + r + "\n";
            r += ".gz";
        }
        out += "...done\n";
    }
    out += "creating output file [boot_animation.img]\ncombining [boot_animation.img]...\n";
    for (const std::string& r : records) out += "adding " + r + "\n";
    return out + "...done [boot_animation.img]\n";
}

// The warning for a word after the source that is no flag.
std::string ignoring(const std::string& word, const std::string& suggestion = "") {
    // An empty suggestion leaves the parenthesis out, and an empty word still shows as a pair of
    // quotes. ignoring("-nolop", "-noloop") gives: reelpack: warning: ignoring "-nolop" (did you
    // mean -noloop?).
    return "reelpack: warning: ignoring \"" + word + "\"" +
           (suggestion.empty() ? "" : " (did you mean " + suggestion + "?)") + "\n";
}
// The explanation is expected once per run, on the first ignored word that does not start with a
// dash. After "p1.png" has carried it, "p2.png" gets the plain warning.
const std::string one_source =
    " (the source is the one word after the input type, such as frame_%d.png; flags follow it)";

TEST(Messages, HelpVersionAndUsageErrorsOfBothTools) {
    // Held as a std::string because the table joins it to string literals with +, which two
    // character arrays do not allow.
    const std::string inspect_usage = reelinspect::inspect_usage_text;
    struct answer_case {
        bool inspect;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // The tools differ in where a usage error goes. reelpack exits with 255 and puts the usage on
    // standard output, with the reason alone on standard error; reelinspect exits with 2 and puts
    // both on standard error. reelpack's first usage text answers missing words and a malformed
    // flag value, its second an unknown input type. Too few words is decided before the type is
    // looked at: "-help" alone is told that a source is needed, while "-x anim.gif" is told that
    // -x is unknown.
    const answer_case cases[] = {
        {false, {"--help"}, 0, std::string(reelpack::first_usage_text) + reelpack::more_words_text, ""},
        // A malformed value is a usage error that names it and says why.
        {false, {"-sv", "clip.mp4", "-fps=abc"}, 255, reelpack::first_usage_text,
         "reelpack: -fps=abc: the rate must be a whole number from 1 to 60\n"},
        {false, {"--version"}, 0, "reelpack " REELPACK_VERSION "\n", ""},
        // Each stands alone; with another word it is no input type.
        {false, {"--help", "anim.gif"}, 255, reelpack::second_usage_text,
         "reelpack: unknown input type \"--help\"\n"},
        {false, {"--version", "--help"}, 255, reelpack::second_usage_text,
         "reelpack: unknown input type \"--version\"\n"},
        {false, {"-help"}, 255, reelpack::first_usage_text, "reelpack: an input type and a source are needed\n"},
        {false, {}, 255, reelpack::first_usage_text, "reelpack: an input type and a source are needed\n"},
        {false, {"anim.gif"}, 255, reelpack::first_usage_text, "reelpack: an input type and a source are needed\n"},
        {false, {"-x", "anim.gif"}, 255, reelpack::second_usage_text, "reelpack: unknown input type \"-x\"\n"},
        {false, {"", "anim.gif"}, 255, reelpack::second_usage_text, "reelpack: unknown input type \"\"\n"},
        {true, {"--help"}, 0, inspect_usage, ""},
        {true, {"-h"}, 0, inspect_usage, ""},
        {true, {"img", "-h"}, 0, inspect_usage, ""},
        {true, {"--version"}, 0, "reelinspect " REELPACK_VERSION "\n", ""},
        {true, {"--", "--version"}, 1, "", "reelinspect: cannot open \"--version\": No such file or directory\n"},
        {true, {"-v"}, 2, "", "reelinspect: unknown option \"-v\"\n" + inspect_usage},
        {true, {}, 2, "", "reelinspect: no image is named\n" + inspect_usage},
    };
    for (const answer_case& c : cases) {
        // The trace puts each argument in brackets, so an empty argument shows as [] and differs
        // from no argument at all.
        std::string label = c.inspect ? "reelinspect" : "reelpack";
        for (const std::string& a : c.args) label += " [" + a + "]";
        SCOPED_TRACE(label);
        scratch_dir dir;
        // The content is no real GIF, as no case gets as far as decoding it. It gives the snapshot
        // a user file to watch.
        write_file(dir / "anim.gif", "GIF89a not really");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.cwd = dir.path;
        std::string tool = c.inspect ? std::string(REELINSPECT_BINARY) : reelpack_binary();
        // The first element is the program's own name, as exec expects, and the case's arguments
        // follow it.
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_result r = run(tool, argv, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // The whole snapshots must be equal, so a file newly left in the directory fails the case
        // as well as a changed one.
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// The loop byte stands last and has a default, so that cases may leave it out. Those that pass a
// working -noloop give 0.
struct warning_case {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, maker>> files;
    std::string out;
    std::string err;
    std::uint8_t loop = 1;  // the image's loop byte
};

// Runs each case in a fresh directory with the real programs: status 0, the
// transcript, exactly the warning lines, the image's loop byte, and the
// user's files as they were.
void check_warnings(const std::vector<warning_case>& cases) {
    for (const warning_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        for (const auto& [name, make] : c.files) make(dir / name);
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, c.args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Every case here ends with a written image, so it is parsed too: a warning must not stop
        // the image from being complete or change its loop setting.
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        EXPECT_TRUE(image.well_formed);
        EXPECT_EQ(image.flags[0], c.loop);
        snapshot after = take_snapshot(dir.path);
        // The run adds boot_animation.img, so the two snapshots cannot be equal as a whole. The
        // comparison covers the entries that were there before the run.
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    }
}

TEST(Messages, WordsAfterTheSourceThatAreNoFlagAreNamedOnceEach) {
    const std::vector<std::string> raw_records = {"r0", "r1"};
    // Both sizes are ones the console shows, so the expected standard error holds warnings about
    // words and none about frames.
    const std::vector<std::pair<std::string, maker>> screen_raw = {{"r0", raw(screen_bytes, 1)},
                                                                   {"r1", raw(strip_bytes, 2)}};
    // An ignored word must have no effect, and the other expectations show that. "-nolop" and
    // "-NOLOOP" leave the loop byte at 1, while the real -nocompress beside "-nocompres" still
    // turns compression off. Warnings come in the order of the words, and the second "-o" adds
    // none. In the expanded series p0.png alone is the source, so one frame is converted although
    // three files exist.
    check_warnings({
        {"typos one edit away", {"-r", "r%d", "-nocompress", "-nolop", "--noloop", "-nocompres", "-paralel"},
         screen_raw, transcript("", {}, raw_records, false),
         ignoring("-nolop", "-noloop") + ignoring("--noloop", "-noloop") + ignoring("-nocompres", "-nocompress") +
             ignoring("-paralel", "-parallel")},
        {"a flag in capitals, a word repeated, an output name", {"-r", "r%d", "-NOLOOP", "-o", "out.img", "-o", ""},
         screen_raw, transcript("", {}, raw_records, true),
         ignoring("-NOLOOP") + ignoring("-o") + "reelpack: warning: ignoring \"out.img\"" + one_source + "\n" +
             ignoring("")},
        {"a series that the shell expanded", {"-sp", "p0.png", "p1.png", "p2.png", "-noloop"},
         {{"p0.png", png(8, 6, 1)}, {"p1.png", png(8, 6, 2)}, {"p2.png", png(8, 6, 3)}},
         transcript("", {"p0.png"}, {}, true),
         "reelpack: warning: ignoring \"p1.png\"" + one_source + "\n" + ignoring("p2.png"), 0},
        {"flags and nothing else", {"-lg", "anim.gif", "-slowmode", "-noloop"}, {{"anim.gif", gif(2, 8, 6)}},
         transcript("anim.gif", {"frame-0.png", "frame-1.png"}, {}, true), "", 0},
    });
}

TEST(Messages, FramesThatTheConsoleCannotShowAsMeantGiveOneWarning) {
    // odd_frames_warning() takes the number of odd frames, the number of all frames, the first odd
    // record, its source and its size in bytes. Raw sizes 1000, 2088960 and 10 give 2 of 3 with
    // "r0" first. The source is empty for raw frames, whose record is the user's own file; a
    // converted frame names the still image or the GIF it came from. One pixel too many,
    // screen_bytes + 4, is already odd, so the match is exact. Types that resize (-sp, -lg) give
    // no warning whatever the input size.
    check_warnings({
        {"raw frames of the screen's and the strip's size", {"-r", "r%d"},
         {{"r0", raw(screen_bytes, 1)}, {"r1", raw(strip_bytes, 2)}, {"r2", raw(screen_bytes, 3)}},
         transcript("", {}, {"r0", "r1", "r2"}, true), ""},
        {"raw frames of other sizes", {"-r", "r%d", "-nocompress"},
         {{"r0", raw(1000, 1)}, {"r1", raw(screen_bytes, 2)}, {"r2", raw(10, 3)}},
         transcript("", {}, {"r0", "r1", "r2"}, false), odd_frames_warning(2, 3, "r0", "", 1000)},
        {"only a later raw frame is odd", {"-r", "r%d"},
         {{"r0", raw(screen_bytes, 1)}, {"r1", raw(strip_bytes, 2)}, {"r2", raw(screen_bytes + 4, 3)}},
         transcript("", {}, {"r0", "r1", "r2"}, true), odd_frames_warning(1, 3, "r2", "", screen_bytes + 4)},
        {"still images at their own size", {"-p", "p%d.png"}, {{"p0.png", png(480, 272, 1)}, {"p1.png", png(480, 272, 2)}},
         transcript("", {"p0.png", "p1.png"}, {}, true),
         odd_frames_warning(2, 2, "frame_0.rgba", "p0.png", 480 * 272 * 4)},
        {"a GIF at its own size", {"-g", "anim.gif", "-nocompress"}, {{"anim.gif", gif(3, 20, 10)}},
         transcript("anim.gif", {"frame-0.png", "frame-1.png", "frame-2.png"}, {}, false),
         odd_frames_warning(3, 3, "frame_0.rgba", "anim.gif", 20 * 10 * 4)},
        {"a still image that happens to be of the screen's size", {"-p", "p%d.png"},
         {{"p0.png", png(960, 128, 1)}, {"p1.png", png(20, 10, 2)}}, transcript("", {"p0.png", "p1.png"}, {}, true),
         odd_frames_warning(1, 2, "frame_1.rgba", "p1.png", 20 * 10 * 4)},
        {"still images resized to the screen", {"-sp", "p%d.png"}, {{"p0.png", png(480, 272, 1)}},
         transcript("", {"p0.png"}, {}, true), ""},
        {"a GIF resized to the strip", {"-lg", "anim.gif"}, {{"anim.gif", gif(2, 20, 10)}},
         transcript("anim.gif", {"frame-0.png", "frame-1.png"}, {}, true), ""},
        // An ignored word and odd frames: the word first, the frames once the
        // image is written.
        {"both kinds of warning", {"-r", "r%d", "-nopreloa"}, {{"r0", raw(7, 1)}},
         transcript("", {}, {"r0"}, true),
         ignoring("-nopreloa", "-nopreload") + odd_frames_warning(1, 1, "r0", "", 7)},
    });
}

// Expected after a failed split of a GIF, whether convert was killed by a signal or exited with an
// error. A failure on a still image is expected without it.
const std::string resource_hint =
    "reelpack: hint: ImageMagick may have stopped at one of its resource limits (memory, disk, time, width or "
    "height); \"convert -list resource\" shows them, and ImageMagick's policy.xml sets them\n";

TEST(Messages, ErrorsWithALikelyCauseAreFollowedByAHint) {
    struct hint_case {
        std::string what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, maker>> files;
        std::string fake_convert;  // a script body for a fake convert, or ""
        std::string out, err;
    };
    // The index hint needs a file at index 1 while index 0 is missing: "r%03d" looks for r000 and
    // finds r001. With r2 alone, an empty name or a pattern without a number there is no hint. The
    // fake converts recognise the split by -coalesce as their second argument and hand other calls
    // to the real program. The expected output of a failed split stops after the "wait" line,
    // without "...done".
    const hint_case cases[] = {
        {"a raw series that starts at 1", {"-r", "r%03d"}, {{"r001", raw(10, 1)}, {"r002", raw(10, 2)}}, "", "",
         "reelpack: no frames: \"r000\" does not exist\n"
         "reelpack: hint: \"r001\" is there, but a series starts at index 0, with \"r000\"; number the frames from 0\n"},
        {"a series of images that starts at 1", {"-sp", "shot %d.png"}, {{"shot 1.png", png(4, 4, 1)}}, "", "",
         "reelpack: no frames: \"shot 0.png\" does not exist\n"
         "reelpack: hint: \"shot 1.png\" is there, but a series starts at index 0, with \"shot 0.png\"; number the "
         "frames from 0\n"},
        {"a series with neither 0 nor 1", {"-r", "r%d"}, {{"r2", raw(10, 1)}}, "", "",
         "reelpack: no frames: \"r0\" does not exist\n"},
        {"an empty name", {"-p", ""}, {}, "", "", "reelpack: no frames: \"\" does not exist\n"},
        {"a pattern without a number", {"-r", "r1"}, {{"r2", raw(10, 1)}}, "", "",
         "reelpack: no frames: \"r1\" does not exist\n"},
        {"convert aborted while it splits the GIF", {"-sg", "anim.gif"}, {{"anim.gif", gif(2, 8, 6)}},
         "case \"$2\" in -coalesce) kill -ABRT $$;; esac\nexec /usr/bin/convert \"$@\"\n",
         "extracting...\nwait ( anim.gif )\n",
         "reelpack: convert failed to split \"anim.gif\" (killed by SIGABRT)\n" + resource_hint},
        {"convert failing while it splits the GIF", {"-g", "anim.gif"}, {{"anim.gif", gif(2, 8, 6)}},
         "case \"$2\" in -coalesce) exit 1;; esac\nexec /usr/bin/convert \"$@\"\n",
         "extracting...\nwait ( anim.gif )\n",
         "reelpack: convert failed to split \"anim.gif\" (exit status 1)\n" + resource_hint},
        {"convert aborted while it converts a still image", {"-sp", "p%d.png"}, {{"p0.png", png(4, 4, 1)}},
         "kill -ABRT $$\n", "converting...\nconverting p0.png\n",
         "reelpack: convert failed on \"p0.png\" (killed by SIGABRT)\n"},
    };
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake convert lives in a directory of its own, so it stays out of the snapshot of the
        // working directory.
        scratch_dir dir, bin;
        for (const auto& [name, make] : c.files) make(dir / name);
        // An image from an earlier run must survive a failed one. The full comparison at the end
        // of the loop covers it, along with any temporary files left behind.
        write_file(dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        if (!c.fake_convert.empty()) {
            write_script(bin.path, "convert", c.fake_convert);
            options.path_prefix = {bin.path};
        }
        run_result r = run_reelpack(dir.path, c.args, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

TEST(Messages, ReelinspectSaysWhatIsWrongWithASizeThatFitsNoFrame) {
    scratch_dir dir;
    write_file(dir / "r0", random_bytes(1000, 1));
    // The name has no number in it, so r0 is the one frame. Its 1000 bytes bring a warning but no
    // failure, and the cases below need the image that this run writes, hence the ASSERT.
    ASSERT_EQ(run_reelpack(dir.path, {"-r", "r0", "-nocompress"}).status, 0);
    // The same advice is expected twice in one run: first in the warning about the image, then in
    // the error that ends the extraction.
    const std::string warning_start =
        "reelinspect: warning: boot_animation.img: 1 frame (the first is frame 0) unpacks to 1000 bytes, which matches "
        "neither 960x544x4 nor 960x128x4, the screen frames; ";
    const std::string error_start =
        "reelinspect: frame 0 unpacks to 1000 bytes, which fits neither 960x544 nor 960x128; ";
    struct size_case {
        std::vector<std::string> size;
        std::string advice;
    };
    // A pixel takes 4 bytes, or 8 with 16-bit samples, so 1000 bytes make 250 pixels. 20x20 gives
    // 400 x 4 = 1600 and twice that, 3200. 32768x32768 gives exactly 2^32 bytes, which would wrap
    // to 0 in 32 bits, so this case requires the sizes to be computed in a wider type.
    const size_case cases[] = {
        {{}, "give --size WxH"},
        {{"--size", "32768x32768"},
         "--size 32768x32768 takes frames of 4294967296 bytes, or 8589934592 with 16-bit samples, not 1000; give a "
         "WxH whose W*H is 250"},
        {{"--size", "20x20"},
         "--size 20x20 takes frames of 1600 bytes, or 3200 with 16-bit samples, not 1000; give a WxH whose W*H is 250"},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.advice);
        snapshot before = take_snapshot(dir.path);
        std::vector<std::string> argv = {REELINSPECT_BINARY, "boot_animation.img", "--extract", "d"};
        argv.insert(argv.end(), c.size.begin(), c.size.end());
        run_options options;
        options.cwd = dir.path;
        run_result r = run(REELINSPECT_BINARY, argv, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, warning_start + c.advice + " to extract or preview them\n" + error_start + c.advice + "\n");
        // A refused extraction must not leave the output directory "d" behind, not even empty.
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// Runs reelpack in dir with standard error on a new pseudo-terminal and
// standard output into out.txt there, with bin first on PATH; returns what
// the terminal showed.
std::string run_with_terminal_stderr(const fs::path& dir, const fs::path& bin, const std::vector<std::string>& args,
                                     int& status) {
    run_options options;
    options.cwd = dir;
    options.path_prefix = {bin};
    std::vector<std::string> argv = {reelpack_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The 2 is the descriptor that goes to the terminal. status receives the raw wait status, so
    // callers test WIFEXITED before they read WEXITSTATUS. out.txt is created inside dir, and a
    // caller that compares snapshots has to drop it.
    return run_on_terminal(reelpack_binary(), argv, options, 2, dir / "out.txt", status);
}

TEST(Messages, ExtractionShowsItsProgressOnATerminalOnly) {
    // A convert that takes its time to split the GIF: before it writes the
    // frames, and after, so that the frames it wrote are there to be counted.
    scratch_dir bin;
    write_script(bin.path, "convert",
                 "case \"$2\" in -coalesce) sleep 0.4; /usr/bin/convert \"$@\" || exit $?; sleep 0.7; exit 0;; "
                 "esac\n"
                 "exec /usr/bin/convert \"$@\"\n");
    const std::string out = transcript("anim.gif", {"frame-0.png", "frame-1.png", "frame-2.png"}, {}, false);

    scratch_dir dir;
    make_gif(dir / "anim.gif", 3, 8, 6);
    int status = -1;
    std::string seen = run_with_terminal_stderr(dir.path, bin.path, {"-sg", "anim.gif", "-nocompress"}, status);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_EQ(read_file(dir / "out.txt"), out);
    // The run ends with its one line about what it made, which comes after
    // the live line's last erasure; what comes before it is the live line.
    const std::size_t made = seen.rfind("reelpack: made 3 frames, ");
    ASSERT_NE(made, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(made).find("\r\n"), seen.size() - made - 2) << seen;
    seen.erase(made);
    // The line is rewritten in place as frames appear, then erased when the
    // split ends.
    const std::string before_frames = "\rreelpack: splitting: 0 s, 0 frames written\x1b[K";
    const std::string after_frames = "\rreelpack: splitting: 0 s, 3 frames written\x1b[K";
    std::size_t c = seen.find(before_frames), s = seen.find(after_frames);
    ASSERT_NE(c, std::string::npos) << seen;
    ASSERT_NE(s, std::string::npos) << seen;
    EXPECT_EQ(c, 0u) << seen;
    EXPECT_LT(c, s);
    const std::string erase = "\r\x1b[K";
    std::size_t last = seen.rfind("\rreelpack: splitting: ");
    std::size_t end_of_last = seen.find("\x1b[K", last + 1);
    ASSERT_NE(end_of_last, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(end_of_last + 3), erase) << seen;
    EXPECT_EQ(seen.find('\n'), std::string::npos) << seen;

    // Standard error on a file: the same run adds nothing there.
    scratch_dir quiet;
    make_gif(quiet / "anim.gif", 3, 8, 6);
    run_options options;
    options.path_prefix = {bin.path};
    run_result r = run_reelpack(quiet.path, {"-sg", "anim.gif", "-nocompress"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
}

// An error while the progress line stands on the terminal erases the line
// first, so that the error starts a line of its own: here the split fails
// after the line has been shown.
TEST(Messages, AnErrorOnATerminalErasesTheProgressLineFirst) {
    scratch_dir bin, dir;
    // This convert writes no frame, so the count stays at 0 until it fails. Its sleep gives the
    // progress line time to appear, and the exit status 7 must turn up in the error text.
    write_script(bin.path, "convert", "case \"$2\" in -coalesce) sleep 1.5; exit 7;; esac\nexec /usr/bin/convert \"$@\"\n");
    make_gif(dir / "anim.gif", 3, 8, 6);
    snapshot before = take_snapshot(dir.path);
    int status = -1;
    std::string seen = run_with_terminal_stderr(dir.path, bin.path, {"-sg", "anim.gif"}, status);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 1) << seen;
    // The tool writes a plain newline, which the terminal driver turns into \r\n on output.
    const std::string error = "reelpack: convert failed to split \"anim.gif\" (exit status 7)\r\n";
    std::size_t at = seen.find(error);
    ASSERT_NE(at, std::string::npos) << seen;
    // Progress lines, then the erase, then the error.
    EXPECT_EQ(seen.rfind("\rreelpack: splitting: ", 0), 0u) << seen;
    // The seconds are left out of the search because the sleep lasts longer than one second. If
    // the text is missing, find returns npos, which is greater than any position, so the
    // comparison fails then too.
    EXPECT_LT(seen.find(" s, 0 frames written\x1b[K"), at) << seen;
    // Two pieces in a row: the clear that ends the last progress line, then the return and clear
    // that erase it. Together they must stand directly before the error.
    const std::string erase = "\x1b[K\r\x1b[K";
    // Keeps the subtraction below from wrapping around, as the positions are unsigned.
    ASSERT_GE(at, erase.size()) << seen;
    EXPECT_EQ(seen.substr(at - erase.size(), erase.size()), erase) << seen;
    // rfind with position 0 tests for a prefix, so the hint must follow the error line with
    // nothing between them.
    EXPECT_EQ(seen.substr(at + error.size()).rfind("reelpack: hint: ", 0), 0u) << seen;
    snapshot after = take_snapshot(dir.path);
    // The helper made out.txt after the first snapshot was taken. Apart from it, the failed run
    // must leave the directory as it was, without an image.
    after.erase("out.txt");
    EXPECT_EQ(after, before);
}

// A DEL byte (0x7f) in a name is written as \x7f in the tool's messages,
// like the other control characters, so that what the terminal shows is
// the name as it is.
TEST(Messages, ADelByteInANameIsEscaped) {
    scratch_dir dir;
    // The literal is split because a \x escape takes in every hex digit that follows: "\x7f0"
    // would be read as one escape, not as DEL and a 0. The patterns below need no split, since %
    // is no hex digit.
    make_image(dir / "pic\x7f" "0.png", 8, 6, 1);
    snapshot before = take_snapshot(dir.path);
    struct del_case {
        std::vector<std::string> args;
        std::string err_part;
        std::vector<std::string> made;  // the names that the run adds
    };
    const del_case cases[] = {
        {{"-p", "pic\x7f%d.gif"}, "reelpack: no frames: \"pic\\x7f0.gif\" does not exist\n", {}},
        // At its own size the frame gives the warning that names its source.
        {{"-p", "pic\x7f%d.png"}, " from \"pic\\x7f0.png\", ", {"boot_animation.img"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        run_result r = run_reelpack(dir.path, c.args);
        // The list of new names also decides the expected status: a case that makes nothing is one
        // that fails with 1.
        EXPECT_EQ(r.status, c.made.empty() ? 1 : 0) << r.err;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
        // Searches the whole of standard error, so a raw DEL outside the expected part fails the
        // case as well.
        EXPECT_EQ(r.err.find('\x7f'), std::string::npos) << r.err;
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), c.made);
        // Removes the image that the run wrote, so the next case starts from the same directory
        // and the comparison after the loop can ask for full equality.
        for (const auto& name : c.made) fs::remove(dir / name);
    }
    EXPECT_EQ(take_snapshot(dir.path), before);
}

}  // namespace
