// End-to-end: what reelinspect's previews show. The contact sheet labels
// its frames, says when it shows a choice of them, shows every one with
// --all and shows transparency on a checkerboard; the preview GIF replaces
// each frame whole; a name of another kind is refused.
#include <gtest/gtest.h>

#include <set>

#include "support/e2e.h"
#include "support/inspect_fixtures.h"

namespace {

using namespace e2e;
using namespace inspect_fixtures;

using words = std::vector<std::string>;

run_result reelinspect(const scratch_dir& dir, words args, run_options options = {}) {
    args.insert(args.begin(), REELINSPECT_BINARY);
    options.cwd = dir.path;
    return run(REELINSPECT_BINARY, args, options);
}

// A raw 960x128 frame of one colour.
std::string solid_strip(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    std::string frame;
    frame.reserve(960 * 128 * 4);
    for (int i = 0; i < 960 * 128; ++i) frame += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b),
                                                  static_cast<char>(a)};
    return frame;
}

// A compressed image of count strips, each a different colour.
std::string strips_image(int count) {
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i)
        records.push_back(gzip_member(solid_strip(static_cast<std::uint8_t>(40 + i * 5), 90, 200)));
    return image(records, 1);
}

// The pixels of a picture (frame index of a GIF, coalesced first, so as a
// viewer shows it) as 8-bit RGB, with its width and height.
struct rgb_picture {
    int width = 0, height = 0;
    std::string bytes;
    std::string at(int x, int y) const { return bytes.substr((static_cast<std::size_t>(y) * width + x) * 3, 3); }
};

rgb_picture rgb_of(const fs::path& picture, int frame = -1) {
    run_result size = run("/usr/bin/identify", {"identify", "-format", "%w %h\n", picture.string()}, {});
    if (!size.exited || size.status != 0) throw std::runtime_error("identify failed: " + size.err);
    rgb_picture p;
    std::sscanf(size.out.c_str(), "%d %d", &p.width, &p.height);
    scratch_dir out;
    words convert = {"convert", picture.string()};
    if (frame >= 0) convert.insert(convert.end(), {"-coalesce", "+adjoin"});
    convert.insert(convert.end(), {"-depth", "8", (out / "p-%d.rgb").string()});
    run_result r = run("/usr/bin/convert", convert, {});
    if (!r.exited || r.status != 0) throw std::runtime_error("convert failed: " + r.err);
    p.bytes = read_file(out / ("p-" + std::to_string(frame < 0 ? 0 : frame) + ".rgb"));
    if (p.bytes.size() != static_cast<std::size_t>(p.width) * p.height * 3)
        throw std::runtime_error("unexpected picture size");
    return p;
}

// The colours in a rectangle of a picture.
std::set<std::string> colours_in(const rgb_picture& p, int x0, int y0, int w, int h) {
    std::set<std::string> found;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) found.insert(p.at(x, y));
    return found;
}

bool has_light_pixel(const rgb_picture& p, int x0, int y0, int w, int h) {
    for (const std::string& c : colours_in(p, x0, y0, w, h))
        if (static_cast<unsigned char>(c[0]) > 0xa0 && static_cast<unsigned char>(c[1]) > 0xa0) return true;
    return false;
}

// A sheet of strips: tiles of 240x32 over an 18-row label, in a border of
// 2, so 244x54 each, in rows of 4, below a 28-row line when it has one.
constexpr int tile_w = 244, tile_h = 54;

TEST(InspectPreview, TheSheetLabelsEachFrameAndSaysWhenItShowsAChoice) {
    struct sheet_case {
        const char* what;
        words extra;
        int shown;
        bool says_choice;
    };
    const sheet_case cases[] = {
        {"32 of 40", {}, 32, true},
        {"every frame", {"--all"}, 40, false},
    };
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const fs::path bin = dir / "bin", log = dir / "convert.log";
        write_logging_fakes(bin, log);
        write_file(dir / "img", strips_image(40));
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {bin};
        words args = {"img", "--preview", "sheet.png"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        run_result r = reelinspect(dir, args, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string said = c.says_choice ? "a contact sheet of 32 frames of 40" : "a contact sheet of 40 frames";
        EXPECT_NE(r.out.find("\npreview: sheet.png, " + said + "\n"), std::string::npos) << r.out;

        // Each tile's run gets its frame's index as its label; the sheet's
        // run gets the line that says how many of how many.
        std::vector<std::vector<std::string>> calls = read_call_log(log, "convert");
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.shown) + 1);
        std::vector<std::string> labels;
        for (std::size_t i = 0; i + 1 < calls.size(); ++i)
            for (const std::string& a : calls[i])
                if (a.rfind("label:", 0) == 0) labels.push_back(a);
        std::vector<std::string> expected;
        for (int k = 0; k < c.shown; ++k)
            expected.push_back("label:frame " + std::to_string(c.says_choice ? k * 39 / 31 : k));
        EXPECT_EQ(labels, expected);
        const std::vector<std::string>& sheet = calls.back();
        const bool caption = std::find(sheet.begin(), sheet.end(), "label:32 of 40 frames") != sheet.end();
        EXPECT_EQ(caption, c.says_choice);

        // The sheet itself: rows of 4 tiles, the line above them when it
        // shows a choice, and text in every label and in the line.
        rgb_picture p = rgb_of(dir / "sheet.png");
        const int top = c.says_choice ? 28 : 0;
        const int rows = (c.shown + 3) / 4;
        EXPECT_EQ(p.width, 4 * tile_w);
        EXPECT_EQ(p.height, top + rows * tile_h);
        if (c.says_choice) {
            EXPECT_TRUE(has_light_pixel(p, 0, 0, p.width, top));
        }
        std::set<std::string> label_pictures;
        for (int k = 0; k < c.shown; ++k) {
            SCOPED_TRACE(k);
            const int x = (k % 4) * tile_w + 2, y = top + (k / 4) * tile_h + 2;
            EXPECT_TRUE(has_light_pixel(p, x, y + 32, 240, 18));
            std::string label;
            for (int ly = y + 32; ly < y + 50; ++ly) label += p.bytes.substr((ly * p.width + x) * 3, 240 * 3);
            label_pictures.insert(label);
            // The frame above its label is the frame's own colour.
            const int n = c.says_choice ? k * 39 / 31 : k;
            EXPECT_EQ(p.at(x + 120, y + 16), std::string({static_cast<char>(40 + n * 5), 90, static_cast<char>(200)}));
        }
        // No two labels look alike: each says its own index.
        EXPECT_EQ(label_pictures.size(), static_cast<std::size_t>(c.shown));
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), (words{"convert.log", "sheet.png"}));
    }
}

// The two greys of the checkerboard.
const std::string light_grey("\x99\x99\x99", 3), dark_grey("\x66\x66\x66", 3);

TEST(InspectPreview, TransparentPixelsShowOnACheckerboard) {
    scratch_dir dir;
    // A transparent frame (its colour is there, but its alpha is 0), and a
    // half-transparent red one.
    write_file(dir / "img",
               image({gzip_member(solid_strip(255, 0, 0, 0)), gzip_member(solid_strip(255, 0, 0, 128))}, 1));
    snapshot before = take_snapshot(dir.path);
    run_result r = reelinspect(dir, {"img", "--preview", "sheet.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    rgb_picture p = rgb_of(dir / "sheet.png");
    ASSERT_EQ(p.width, 2 * tile_w);
    // The transparent tile is nothing but the checkerboard's 15-pixel squares.
    EXPECT_EQ(colours_in(p, 2, 2, 240, 32), (std::set<std::string>{light_grey, dark_grey}));
    EXPECT_EQ(p.at(2, 2), light_grey);
    EXPECT_EQ(p.at(2 + 15, 2), dark_grey);
    EXPECT_EQ(p.at(2 + 15, 2 + 15), light_grey);
    // The half-transparent tile is red over it: two reds, neither grey.
    std::set<std::string> half = colours_in(p, tile_w + 2, 2, 240, 32);
    EXPECT_EQ(half.size(), 2u);
    for (const std::string& c : half) {
        EXPECT_GT(static_cast<unsigned char>(c[0]), 0xb0);
        EXPECT_LT(static_cast<unsigned char>(c[1]), 0x60);
    }

    // The preview GIF shows it the same way.
    r = reelinspect(dir, {"img", "--preview", "anim.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    rgb_picture g = rgb_of(dir / "anim.gif", 0);
    EXPECT_EQ(colours_in(g, 0, 0, g.width, g.height), (std::set<std::string>{light_grey, dark_grey}));
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), (words{"anim.gif", "sheet.png"}));
}

TEST(InspectPreview, TheGifReplacesEachFrameWholeAtTwentyFiveFramesASecond) {
    // Red, then blue with a transparent hole, then green with a hole.
    std::string blue = solid_strip(0, 0, 255), green = solid_strip(0, 255, 0);
    for (std::string* frame : {&blue, &green})
        for (int y = 40; y < 88; ++y)
            for (int x = 300; x < 660; ++x) (*frame)[(static_cast<std::size_t>(y) * 960 + x) * 4 + 3] = 0;
    scratch_dir dir;
    write_file(dir / "img", image({solid_strip(255, 0, 0), blue, green}, 0));
    snapshot before = take_snapshot(dir.path);
    run_result r = reelinspect(dir, {"img", "--preview", "anim.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\npreview: anim.gif, an animated GIF of 3 frames at 25 frames a second\n"), std::string::npos)
        << r.out;
    run_result delays = run("/usr/bin/identify", {"identify", "-format", "%T %D|", (dir / "anim.gif").string()}, {});
    EXPECT_EQ(delays.out, "4 Background|4 Background|4 Background|");
    const std::string red("\xff\x00\x00", 3), blue_rgb("\x00\x00\xff", 3), green_rgb("\x00\xff\x00", 3);
    const std::string own[] = {red, blue_rgb, green_rgb};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        rgb_picture g = rgb_of(dir / "anim.gif", n);
        ASSERT_EQ(g.width, 480);
        ASSERT_EQ(g.height, 64);
        EXPECT_EQ(g.at(10, 10), own[n]);
        EXPECT_EQ(g.at(470, 60), own[n]);
        if (n == 0) {
            EXPECT_EQ(colours_in(g, 0, 0, g.width, g.height), std::set<std::string>{red});
            continue;
        }
        // The hole, at half size, shows the checkerboard, and nothing of
        // the frames before: every pixel is the frame's own colour, grey, or
        // a blend of the two at the hole's border, whose other two channels
        // are equal (a red or blue of an earlier frame would part them).
        EXPECT_EQ(colours_in(g, 156, 24, 168, 16), (std::set<std::string>{light_grey, dark_grey}));
        const int same_a = 0, same_b = n == 1 ? 1 : 2;
        for (const std::string& c : colours_in(g, 0, 0, g.width, g.height))
            EXPECT_EQ(c[same_a], c[same_b]) << "a pixel of an earlier frame shows through: " << int(c[0] & 0xff)
                                            << "," << int(c[1] & 0xff) << "," << int(c[2] & 0xff);
    }
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), words{"anim.gif"});
}

TEST(InspectPreview, ANameOfAnotherKindIsRefusedAndNothingIsWritten) {
    for (std::string name : {"x.jpg", "x.txt", "preview", "sheet.png.bak", "dir/.gif"}) {
        SCOPED_TRACE(name);
        scratch_dir dir;
        const fs::path bin = dir / "bin", log = dir / "convert.log";
        write_logging_fakes(bin, log);
        fs::create_directory(dir / "dir");
        write_file(dir / "img", strips_image(2));
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {bin};
        run_result r = reelinspect(dir, {"img", "--extract", "out", "--preview", name}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "reelinspect: cannot write the preview \"" + name +
                             "\": its name must end in .gif (an animated GIF) or .png (a contact sheet)\n");
        // The report is there; nothing was extracted and convert never ran.
        EXPECT_NE(r.out.find("\nverdict: well-formed; the console can play it\n"), std::string::npos) << r.out;
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// A relative entry of the search path names a directory relative to where
// reelinspect was started, also for the converter that it starts in its
// scratch directory.
TEST(InspectPreview, AConverterFoundThroughARelativePathEntryRuns) {
    for (std::string entry : {"bin", "./bin"}) {
        SCOPED_TRACE(entry);
        scratch_dir dir;
        fs::create_directory(dir / "bin");
        fs::create_symlink("/usr/bin/convert", dir / "bin" / "convert");
        write_file(dir / "img", strips_image(2));
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {entry};
        run_result r = reelinspect(dir, {"img", "--preview", "p.gif"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / "p.gif"));
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
    }
}

}  // namespace
