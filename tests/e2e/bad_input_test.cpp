// Bad input, end to end: odd patterns, odd names (blanks, quotes, newlines,
// leading hyphens, bytes that are not UTF-8, names that programs might read
// specially, names of 127 and 128 bytes) and sources that are not images,
// empty or truncated. Each case gives either the correct image (the frames
// that the real convert gives by hand, or the raw bytes) or a clear error:
// status 1 and one "reelpack: " line on standard error. Nothing of the
// user's is lost either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "support/fault.h"

namespace {

using namespace fault;
using e2e::read_file;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;
using e2e::write_file;

using maker = std::function<void(const fs::path&)>;

// Images are made under a plain name and then copied to the odd one, so
// that making them does not depend on how convert reads odd names.
maker png(int w, int h, int seed) {
    // Captures by value, because the maker is called long after png has returned, when check lays
    // out the files of a case.
    return [=](const fs::path& to) {
        scratch_dir work;
        e2e::make_image(work / "made.png", w, h, seed);
        fs::copy_file(work / "made.png", to);
    };
}

maker gif(int frames, int w, int h) {
    return [=](const fs::path& to) {
        scratch_dir work;
        e2e::make_gif(work / "made.gif", frames, w, h);
        fs::copy_file(work / "made.gif", to);
    };
}

maker bytes(std::string content) {
    // Keeps its own copy of content, so the case table may hold the maker after the caller's
    // string is gone.
    return [content](const fs::path& to) { write_file(to, content); };
}

// The bytes are drawn here, when the case table is built, not when the file is written.
maker raw(std::size_t size, std::uint32_t seed) { return bytes(e2e::random_bytes(size, seed)); }

// The first keep bytes of a file that make makes.
maker truncated(maker make, std::size_t keep) {
    // Makes the whole file in a scratch directory first, so the case's directory holds just the
    // cut one. A keep beyond the file's size leaves it whole, since substr stops at the end.
    return [make, keep](const fs::path& to) {
        scratch_dir work;
        make(work / "whole");
        write_file(to, read_file(work / "whole").substr(0, keep));
    };
}

// A file that make makes, less its last drop bytes.
maker cut_short(maker make, std::size_t drop) {
    return [make, drop](const fs::path& to) {
        scratch_dir work;
        make(work / "whole");
        std::string whole = read_file(work / "whole");
        // The sizes are unsigned: without the test, a drop larger than the file would wrap round
        // to a huge count and keep everything instead of nothing.
        write_file(to, whole.substr(0, whole.size() > drop ? whole.size() - drop : 0));
    };
}

maker directory() {
    return [](const fs::path& to) { fs::create_directory(to); };
}

// One run of the tool and what must come of it. Without frames the run must fail with message;
// with frames it must succeed, unless decided_by_hand is set, when both are filled in and convert
// picks which applies. The tables fill the members by position, so their order matters.
struct bad_input {
    std::string what;
    std::vector<std::string> args;  // after the program name
    std::vector<std::pair<std::string, maker>> files;
    // The files whose contents (converted, for image runs) are the frames,
    // in order; empty when the run must fail.
    std::vector<std::string> frames;
    // Part of the error line when the run must fail.
    std::string message = {};
    // Damaged images: convert, run by hand, decides whether the run can
    // succeed; when it fails, the tool must fail with message.
    bool decided_by_hand = false;
};

// Gives 0 for raw files, which are not converted, and otherwise the number that the by-hand
// conversions take. The plain types -p and -g fall through to 1.
int input_mode(const std::string& type) {
    if (type == "-r") return 0;
    if (type == "-sp" || type == "-sg") return 2;
    if (type == "-lp" || type == "-lg") return 3;
    return 1;
}

// Skips the type and the pattern, so args must have at least those two. Otherwise the raw file
// named "-noloop" in the Names test would be taken for the flag.
bool has(const std::vector<std::string>& args, const std::string& word) {
    return std::find(args.begin() + 2, args.end(), word) != args.end();
}

const std::string earlier_image = "the earlier boot animation";

int cases_tried = 0;

// Lays out the case's files in a fresh directory, works out the expected frames without the tool,
// runs the tool there, and compares its status, messages, image and directory entries with that. A
// failed ASSERT leaves just this function, so the caller's loop goes on with the next case.
void check(const bad_input& c) {
    SCOPED_TRACE(c.what);
    ++cases_tried;
    scratch_dir dir;
    bool image_named = false;
    for (const auto& [name, make] : c.files) {
        // Names may hold a directory, as "sub dir/p0.png" does.
        fs::create_directories((dir / name).parent_path());
        make(dir / name);
        image_named = image_named || name == "boot_animation.img";
    }
    // Gives the run an earlier image to lose: a failed run must leave it untouched and a good one
    // must replace it. A case that puts its own entry at that name keeps it.
    if (!image_named) write_file(dir / "boot_animation.img", earlier_image);
    // Taken after the files are made and before the tool runs, so differences from it are the
    // tool's doing.
    snapshot before = take_snapshot(dir.path);

    const std::string& type = c.args[0];
    int mode = input_mode(type);
    // The GIF types -g, -sg and -lg end in g; -r and the still image types do not.
    bool gif = type.back() == 'g';
    bool compress = !has(c.args, "-nocompress");

    // Stays empty when the run must fail: either the case lists no frames, or convert could not
    // read a damaged source.
    std::optional<std::vector<std::string>> frames;
    if (!c.frames.empty()) {
        std::vector<fs::path> paths;
        for (const auto& f : c.frames) paths.push_back(dir / f);
        if (mode == 0) {
            frames.emplace();
            for (const auto& p : paths) frames->push_back(read_file(p));
        } else if (gif) {
            // One GIF holds all the frames, so just the first path counts; still images give a
            // frame per path.
            frames = gif_frames_by_hand(paths[0], mode);
        } else {
            frames = frames_by_hand(paths, mode);
        }
        if (!c.decided_by_hand) {
            ASSERT_TRUE(frames) << "convert by hand failed on a source meant to be good";
        } else {
            std::cout << "[ bad input ] " << c.what << ": convert by hand "
                      << (frames ? "reads it, so the run must succeed\n" : "fails, so the run must fail\n");
        }
    }

    e2e::run_options options;
    options.cwd = dir.path;
    std::vector<std::string> argv = {e2e::reelpack_binary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::run_result r = e2e::run(e2e::reelpack_binary(), argv, options);
    snapshot after = take_snapshot(dir.path);

    if (frames) {
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        // Frames that are not of the console's sizes give one warning,
        // naming the first of them.
        int odd = 0;
        std::string first, source;
        std::uint64_t first_size = 0;
        for (std::size_t n = 0; n < frames->size(); ++n) {
            std::uint64_t size = (*frames)[n].size();
            // Four bytes a pixel: 2088960 bytes for 960x544 and 491520 for 960x128.
            if (size == 960 * 544 * 4 || size == 960 * 128 * 4) continue;
            // The count goes up for each odd frame, but the details below are kept from the first:
            // if frames 1 and 2 of three are odd, odd ends at 2 and first names frame 1.
            if (odd++ > 0) continue;
            // A raw frame is named by its own file and has no source. A converted one is named
            // frame_N.rgba, counted from 0, with the GIF or the Nth still image as its source.
            first = mode == 0 ? c.frames[n] : "frame_" + std::to_string(n) + ".rgba";
            source = mode == 0 ? "" : gif ? c.frames[0] : c.frames[n];
            first_size = size;
        }
        std::string expected_err =
            odd == 0 ? "" : e2e::odd_frames_warning(odd, static_cast<int>(frames->size()), first, source, first_size);
        EXPECT_EQ(r.err, expected_err);
        expected_image expected;
        // The four flags stand in the order loop, compress, nopreload, slowmode. The first two are
        // on by default and their words turn them off; the other two are off until asked for.
        expected.flags[0] = has(c.args, "-noloop") ? 0 : 1;
        expected.flags[1] = compress ? 1 : 0;
        expected.flags[2] = has(c.args, "-nopreload") ? 1 : 0;
        expected.flags[3] = has(c.args, "-slowmode") ? 1 : 0;
        expected.frames = *frames;
        EXPECT_TRUE(is_complete_image(read_file(dir / "boot_animation.img"), expected));
        // The image is the one entry that the run may replace, so it is taken out before the
        // user's other entries are compared.
        snapshot users = before;
        users.erase("boot_animation.img");
        EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
        // Builds the list of entries that the run may add. Converted frames stay behind as files
        // just when compression is off; raw runs make none.
        std::vector<std::string> left = {"boot_animation.img"};
        if (mode > 0 && !compress)
            for (std::size_t n = 0; n < frames->size(); ++n) left.push_back("frame_" + std::to_string(n) + ".rgba");
        std::vector<std::string> added = e2e::new_entries(before, after);
        // An image that was there before is replaced, not added. This must come before the sort,
        // while the image is still the first element.
        if (before.count("boot_animation.img")) left.erase(left.begin());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(added, left);
        return;
    }
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    // A failed split of these GIFs, every one damaged or no GIF at all, is
    // followed by the hint that the GIF looks damaged; no other failure
    // here has a hint.
    std::vector<std::string> lines = tool_error_lines(r.err);
    bool extraction_failed = !lines.empty() && lines[0].find("convert failed to split") != std::string::npos;
    expect_one_error_line(r.err, c.message, extraction_failed ? "looks damaged: the GIF reader stopped" : "");
    // A failed run may leave no trace: no half-made frames, and the earlier image as it was.
    EXPECT_EQ(e2e::differences(before, after), "");
}

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

TEST(BadInput, Patterns) {
    // What "%127d" gives for index 0: 126 blanks and the digit.
    std::string width_127 = repeated(' ', 126) + "0";
    // The second case, "hexadecimal past 9", has its files and frames filled in by the loop after
    // the table, through cases[1], so it must keep that place.
    std::vector<bad_input> cases = {
        {"zero-padded", {"-r", "%03d", "-nocompress"},
         {{"000", raw(10, 1)}, {"001", raw(11, 2)}, {"002", raw(12, 3)}}, {"000", "001", "002"}},
        {"hexadecimal past 9", {"-r", "f%x"}, {}, {}},
        {"explicit plus sign", {"-r", "%+d"}, {{"+0", raw(5, 1)}, {"+1", raw(6, 2)}}, {"+0", "+1"}},
        {"blank for the sign", {"-r", "% d", "-nocompress"}, {{" 0", raw(5, 1)}, {" 1", raw(6, 2)}}, {" 0", " 1"}},
        {"left-aligned with trailing blanks", {"-r", "%-4d|"}, {{"0   |", raw(5, 1)}, {"1   |", raw(6, 2)}},
         {"0   |", "1   |"}},
        {"alternate octal", {"-r", "%#o", "-nocompress"}, {{"0", raw(3, 1)}, {"01", raw(4, 2)}, {"02", raw(5, 3)}},
         {"0", "01", "02"}},
        {"precision 0 gives an empty index 0", {"-r", "f%.0d"}, {{"f", raw(3, 1)}, {"f1", raw(4, 2)}}, {"f", "f1"}},
        {"percent signs in the name", {"-r", "100%%_%d"}, {{"100%_0", raw(3, 1)}, {"100%_1", raw(4, 2)}},
         {"100%_0", "100%_1"}},
        {"width 127 gives a name of 127 bytes", {"-r", "%127d", "-nocompress"}, {{width_127, raw(9, 1)}},
         {width_127}},
        {"width 128 is refused", {"-r", "%128d", "-nocompress"}, {}, {}, "unacceptable frame name pattern"},
        {"a name of 128 bytes from a pattern", {"-r", "x%127d", "-nocompress"}, {}, {},
         "names may be at most 127 bytes"},
        {"124 bytes and .gz are 127", {"-r", "%124d"}, {{repeated(' ', 123) + "0", raw(9, 1)}},
         {repeated(' ', 123) + "0"}},
        {"125 bytes and .gz are 128", {"-r", "%125d"}, {{repeated(' ', 124) + "0", raw(9, 1)}}, {},
         "names may be at most 127 bytes"},
        {"an empty pattern", {"-r", ""}, {}, {}, "no frames"},
    };
    // Index 10 gives "fa" and index 16 gives "f10", so the run covers both the letters and the
    // step to two digits. File N has N + 1 bytes, so frames that are swapped or missing show by
    // their sizes.
    for (int i = 0; i <= 16; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "f%x", i);
        cases[1].files.push_back({name, raw(static_cast<std::size_t>(i + 1), static_cast<std::uint32_t>(i))});
        cases[1].frames.push_back(name);
    }
    // Conversions that the tool must turn down. The file r0 is there so that the directory holds
    // something to compare after the failure; no pattern here names it.
    for (const char* refused : {"%s", "%d%d", "%n", "%", "%ld", "%*d", "%.*d", "%.128d", "%5$d", "abc%", "%q", "%c",
                                "%p", "%hhd", "%zd", "%'d", "%I"}) {
        cases.push_back({std::string("refused: ") + refused, {"-r", refused, "-nocompress"}, {{"r0", raw(3, 1)}}, {},
                         "unacceptable frame name pattern"});
    }
    for (const auto& c : cases) check(c);
    std::cout << "[ bad input ] patterns: " << cases.size() << " cases\n";
}

TEST(BadInput, Names) {
    std::string long_127 = repeated('n', 127), long_128 = repeated('n', 128);
    // 122 letters, one digit and ".png" make 127 bytes; one letter more makes 128.
    std::string image_127 = repeated('p', 122) + "%d.png", image_128 = repeated('p', 123) + "%d.png";
    // Literals such as "\xff\xfe" "0.raw" are split because a hexadecimal escape takes in all the
    // hexadecimal digits that follow, so an unsplit "\xfe0" would be read as one value. "\xc3("
    // needs no split, as the bracket is no such digit.
    std::vector<bad_input> cases = {
        {"blanks, raw", {"-r", "my frame %d.raw"}, {{"my frame 0.raw", raw(100, 1)}, {"my frame 1.raw", raw(90, 2)}},
         {"my frame 0.raw", "my frame 1.raw"}},
        {"blanks, images", {"-p", "my pic %d.png"}, {{"my pic 0.png", png(8, 6, 1)}, {"my pic 1.png", png(8, 6, 2)}},
         {"my pic 0.png", "my pic 1.png"}},
        {"quotes, image", {"-sp", "it's \"q\"%d.png"}, {{"it's \"q\"0.png", png(8, 6, 3)}}, {"it's \"q\"0.png"}},
        {"quotes, raw", {"-r", "'\"%d\"'"}, {{"'\"0\"'", raw(50, 4)}}, {"'\"0\"'"}},
        {"a newline, raw", {"-r", "line\nbreak%d"}, {{"line\nbreak0", raw(70, 5)}, {"line\nbreak1", raw(7, 6)}},
         {"line\nbreak0", "line\nbreak1"}},
        {"a newline, image", {"-lp", "nl\n%d.png"}, {{"nl\n0.png", png(8, 6, 4)}}, {"nl\n0.png"}},
        {"a leading hyphen, images", {"-p", "-pic%d.png"}, {{"-pic0.png", png(8, 6, 5)}, {"-pic1.png", png(8, 6, 6)}},
         {"-pic0.png", "-pic1.png"}},
        {"a leading hyphen, raw", {"-r", "-r%d"}, {{"-r0", raw(40, 7)}}, {"-r0"}},
        {"a GIF whose name begins with a hyphen", {"-sg", "-anim.gif"}, {{"-anim.gif", gif(2, 10, 8)}},
         {"-anim.gif"}},
        {"a raw name that is a flag word", {"-r", "-noloop", "-nocompress"}, {{"-noloop", raw(30, 8)}}, {"-noloop"}},
        {"a raw name of two hyphens", {"-r", "--"}, {{"--", raw(30, 9)}}, {"--"}},
        {"bytes that are not UTF-8, raw", {"-r", "\xff\xfe%d.raw"}, {{"\xff\xfe" "0.raw", raw(64, 10)}},
         {"\xff\xfe" "0.raw"}},
        {"bytes that are not UTF-8, image", {"-sp", "\xc3(%d.png"}, {{"\xc3(0.png", png(8, 6, 7)}}, {"\xc3(0.png"}},
        {"a raw name of 127 bytes", {"-r", long_127, "-nocompress"}, {{long_127, raw(20, 11)}}, {long_127}},
        {"a raw name of 128 bytes", {"-r", long_128, "-nocompress"}, {{long_128, raw(20, 12)}}, {},
         "names may be at most 127 bytes"},
        {"an image name of 127 bytes", {"-p", image_127}, {{repeated('p', 122) + "0.png", png(8, 6, 8)}},
         {repeated('p', 122) + "0.png"}},
        {"an image name of 128 bytes", {"-p", image_128}, {{repeated('p', 123) + "0.png", png(8, 6, 9)}}, {},
         "names may be at most 127 bytes"},
        {"a leading at sign, which convert reads as a list of names", {"-p", "@pic%d.png"},
         {{"@pic0.png", png(8, 6, 10)}}, {"@pic0.png"}},
        {"a leading at sign, GIF", {"-g", "@anim.gif"}, {{"@anim.gif", gif(2, 10, 8)}}, {"@anim.gif"}},
        {"a format prefix beside a file of the plain name", {"-p", "ephemeral:pic%d.png"},
         {{"ephemeral:pic0.png", png(8, 6, 11)}, {"pic0.png", png(8, 6, 12)}}, {"ephemeral:pic0.png"}},
        {"brackets, which convert reads as a frame choice", {"-p", "pic[%d].png"}, {{"pic[0].png", png(8, 6, 13)}},
         {"pic[0].png"}},
        {"a leading tilde", {"-p", "~pic%d.png"}, {{"~pic0.png", png(8, 6, 14)}}, {"~pic0.png"}},
        {"shell characters", {"-r", "$(touch x)`id`;*?|&%d"}, {{"$(touch x)`id`;*?|&0", raw(10, 13)}},
         {"$(touch x)`id`;*?|&0"}},
        {"a percent sign in a GIF name", {"-g", "100%%.gif", "-nocompress"}, {{"100%.gif", gif(2, 10, 8)}},
         {"100%.gif"}},
        {"a GIF name with a conversion", {"-lg", "anim%d.gif"}, {{"anim0.gif", gif(3, 10, 8)}}, {"anim0.gif"}},
        {"a directory with a blank", {"-p", "sub dir/p%d.png"}, {{"sub dir/p0.png", png(8, 6, 15)}},
         {"sub dir/p0.png"}},
        {"a directory at boot_animation.img", {"-r", "r%d", "-nocompress"},
         {{"r0", raw(10, 14)}, {"boot_animation.img", directory()}}, {}, "boot_animation.img"},
    };
    for (const auto& c : cases) check(c);
    std::cout << "[ bad input ] names: " << cases.size() << " cases\n";
}

TEST(BadInput, Sources) {
    // Shared by several cases below. Each case holds its own copy of the maker and makes the file
    // anew, so no case depends on another's files.
    maker big_png = png(64, 48, 21);
    maker big_gif = gif(6, 60, 40);
    // Raw runs take any bytes as a frame, so an empty or cut file must succeed there, while the
    // same damage in an image run is left to convert. A wrong extension alone is no reason to
    // fail: those cases list frames.
    std::vector<bad_input> cases = {
        {"text named as a still image", {"-p", "pic%d.png"}, {{"pic0.png", bytes("hello\n")}}, {},
         "convert failed on \"pic0.png\" (exit status 1)"},
        {"text named as a GIF", {"-g", "anim.gif"}, {{"anim.gif", bytes("GIF? no.\n")}}, {},
         "convert failed to split \"anim.gif\" (exit status 1)"},
        {"an empty still image", {"-p", "pic%d.png"}, {{"pic0.png", bytes("")}}, {}, "convert failed on \"pic0.png\""},
        {"an empty GIF", {"-sg", "anim.gif"}, {{"anim.gif", bytes("")}}, {}, "convert failed to split \"anim.gif\""},
        {"an empty raw file, compressed", {"-r", "r%d"}, {{"r0", bytes("")}, {"r1", raw(5, 1)}}, {"r0", "r1"}},
        {"an empty raw file", {"-r", "r%d", "-nocompress"}, {{"r0", bytes("")}}, {"r0"}},
        {"a truncated raw file is just bytes", {"-r", "r%d"}, {{"r0", truncated(big_png, 200)}}, {"r0"}},
        {"the second image is not an image", {"-sp", "pic%d.png"},
         {{"pic0.png", png(8, 6, 1)}, {"pic1.png", bytes("\x89PNG but not really")}}, {},
         "convert failed on \"pic1.png\""},
        {"a PNG given as a GIF", {"-sg", "anim.gif"}, {{"anim.gif", png(12, 9, 2)}}, {"anim.gif"}},
        {"a one-frame GIF given as a still image", {"-p", "pic%d.png"}, {{"pic0.png", gif(1, 12, 9)}}, {"pic0.png"}},
        {"a PNG with a JPEG's extension", {"-lp", "pic%d.jpg"}, {{"pic0.jpg", png(12, 9, 3)}}, {"pic0.jpg"}},
        {"a 1x1 image forced to 960x544", {"-sp", "dot%d.png"}, {{"dot0.png", png(1, 1, 4)}}, {"dot0.png"}},
    };
    // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk, so that cut leaves no
    // pixel data. The last member, true, leaves it to convert whether each cut is still readable,
    // so the expectation need not assume where a cut falls.
    for (std::size_t keep : {std::size_t{33}, std::size_t{100}, std::size_t{400}, std::size_t{1500}}) {
        cases.push_back({"a PNG cut after " + std::to_string(keep) + " bytes",
                         {"-p", "cut%d.png"},
                         {{"cut0.png", truncated(big_png, keep)}},
                         {"cut0.png"},
                         "convert failed on \"cut0.png\"",
                         true});
    }
    // The signature and screen descriptor of a GIF take 13 bytes, so the cut at 20 falls just 7
    // bytes past them.
    for (std::size_t keep : {std::size_t{20}, std::size_t{300}, std::size_t{900}}) {
        cases.push_back({"a GIF cut after " + std::to_string(keep) + " bytes",
                         {"-sg", "cut.gif"},
                         {{"cut.gif", truncated(big_gif, keep)}},
                         {"cut.gif"},
                         "convert failed",
                         true});
    }
    // The end chunk has no data, so its length, type and CRC make up the 12 bytes dropped.
    cases.push_back({"a PNG without its end chunk", {"-p", "cut%d.png"}, {{"cut0.png", cut_short(big_png, 12)}},
                     {"cut0.png"}, "convert failed on \"cut0.png\"", true});
    // The trailer is a single byte. With -nocompress, a run that succeeds must also leave its
    // frame files, which check looks for.
    cases.push_back({"a GIF without its trailer", {"-g", "cut.gif", "-nocompress"},
                     {{"cut.gif", cut_short(big_gif, 1)}}, {"cut.gif"}, "convert failed", true});
    for (const auto& c : cases) check(c);
    std::cout << "[ bad input ] sources: " << cases.size() << " cases\n";
}

}  // namespace
