// End-to-end: -fit, -crop and -pixelart. The converter's exact arguments
// with a logging fake convert, the warning when the input type does not
// resize, and the pixels of real conversions.
#include <gtest/gtest.h>

#include <set>

#include "support/e2e.h"

namespace {

using namespace e2e;

using calls = std::vector<std::vector<std::string>>;
using words = std::vector<std::string>;

// The calls that convert the frames: those whose last argument is a raw frame.
calls conversions(const calls& all) {
    calls found;
    for (const auto& c : all)
        if (!c.empty() && c.back().size() > 5 && c.back().compare(c.back().size() - 5, 5, ".rgba") == 0)
            found.push_back(c);
    return found;
}

TEST(Fitting, TheConverterGetsExactlyTheseArgumentsForEachFlagAndInputType) {
    struct flag_case {
        words flags;
        words geometry;  // for the screen; "960x544" becomes "960x128" for a strip
    };
    const flag_case cases[] = {
        {{}, {"-resize", "960x544!"}},
        {{"-fit"}, {"-resize", "960x544", "-background", "black", "-gravity", "center", "-extent", "960x544"}},
        {{"-crop"}, {"-resize", "960x544^", "-background", "black", "-gravity", "center", "-extent", "960x544"}},
        {{"-pixelart"}, {"-filter", "point", "-resize", "960x544!"}},
        {{"-fit", "-pixelart"},
         {"-filter", "point", "-resize", "960x544", "-background", "black", "-gravity", "center", "-extent",
          "960x544"}},
        {{"-pixelart", "-crop"},
         {"-filter", "point", "-resize", "960x544^", "-background", "black", "-gravity", "center", "-extent",
          "960x544"}},
        // The last of -fit and -crop counts.
        {{"-fit", "-crop"}, {"-resize", "960x544^", "-background", "black", "-gravity", "center", "-extent", "960x544"}},
        {{"-crop", "-noloop", "-fit"},
         {"-resize", "960x544", "-background", "black", "-gravity", "center", "-extent", "960x544"}},
    };
    for (std::string type : {"-sp", "-lp", "-sg", "-lg"}) {
        const bool gif = type.back() == 'g';
        const std::string screen = type[1] == 's' ? "960x544" : "960x128";
        for (const flag_case& c : cases) {
            std::string label = type;
            for (const auto& w : c.flags) label += " " + w;
            SCOPED_TRACE(label);
            logged_tools f;
            if (gif) make_gif(f.dir / "anim.gif", 2, 40, 30);
            else
                for (int i = 0; i < 2; ++i) make_image(f.dir / ("img" + std::to_string(i) + ".png"), 40, 30, i);
            snapshot before = take_snapshot(f.dir.path);
            words args = {type, gif ? "anim.gif" : "img%d.png"};
            args.insert(args.end(), c.flags.begin(), c.flags.end());
            run_result r = f.reelpack(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            calls expected;
            for (int i = 0; i < 2; ++i) {
                words call = {gif ? "frame-" + std::to_string(i) + ".png" : "img" + std::to_string(i) + ".png"};
                // A still keeps its first image, turned upright; a split frame is one picture.
                if (!gif) call.insert(call.end(), {"-delete", "1--1", "-auto-orient"});
                for (std::string g : c.geometry) {
                    if (g.rfind("960x544", 0) == 0) g = screen + g.substr(7);
                    call.push_back(g);
                }
                call.insert(call.end(), {"-depth", "8", "frame_" + std::to_string(i) + ".rgba"});
                expected.push_back(call);
            }
            const calls all = read_call_log(f.log, "convert");
            EXPECT_EQ(conversions(all), expected);
            // A GIF's split is the same whatever the flags.
            if (gif) {
                EXPECT_EQ(all.front(), (words{"anim.gif", "-coalesce", "-background", "black", "-alpha", "background",
                                              "frame.png"}));
            }
            EXPECT_EQ(all.size(), gif ? 3u : 2u);
            // Every frame is exactly the screen's or the strip's size.
            image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
            ASSERT_EQ(image.records.size(), 2u);
            for (const auto& record : image.records)
                EXPECT_EQ(gunzip(record).size(), type[1] == 's' ? 960u * 544u * 4u : 960u * 128u * 4u);
            snapshot after = take_snapshot(f.dir.path);
            EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
            EXPECT_EQ(new_entries(before, after), words{"boot_animation.img"});
        }
    }
}

TEST(Fitting, InputTypesThatDoNotResizeIgnoreTheFlagsWithOneWarningEach) {
    struct ignore_case {
        words args;
        std::string err;
        calls expected;  // the conversions, exactly as without the flags
    };
    const ignore_case cases[] = {
        {{"-p", "img%d.png", "-fit"},
         "reelpack: warning: -fit is ignored with -p: it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the frames\n" +
             odd_frames_warning(1, 1, "frame_0.rgba", "img0.png", 12 * 8 * 4),
         {{"img0.png", "-delete", "1--1", "-auto-orient", "-depth", "8", "frame_0.rgba"}}},
        {{"-g", "anim.gif", "-crop", "-pixelart", "-crop", "-nocompress", "-fit"},
         "reelpack: warning: -crop is ignored with -g: it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the frames\n"
         "reelpack: warning: -pixelart is ignored with -g: it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the "
         "frames\n"
         "reelpack: warning: -fit is ignored with -g: it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the frames\n" +
             odd_frames_warning(1, 1, "frame_0.rgba", "anim.gif", 12 * 8 * 4),
         {{"frame-0.png", "-depth", "8", "frame_0.rgba"}}},
        {{"-r", "raw%d", "-pixelart", "-pixelart"},
         "reelpack: warning: -pixelart is ignored with -r: it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the "
         "frames\n" +
             odd_frames_warning(1, 1, "raw0", "", 16),
         {}},
    };
    for (const ignore_case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        logged_tools f;
        make_image(f.dir / "img0.png", 12, 8, 1);
        make_gif(f.dir / "anim.gif", 1, 12, 8);
        write_file(f.dir / "raw0", "sixteen raw byte");
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(conversions(read_call_log(f.log, "convert")), c.expected);
        // The progress lines are those of a run without the flags.
        EXPECT_EQ(r.out.find("warning"), std::string::npos);
        EXPECT_EQ(e2e::differences(before, take_snapshot(f.dir.path), e2e::compared::entries_of_before), "");
    }
}

// The RGBA bytes of one pixel of a raw frame w pixels wide.
std::string pixel(const std::string& frame, int w, int x, int y) {
    return frame.substr((static_cast<std::size_t>(y) * w + x) * 4, 4);
}

const std::string red("\xff\x00\x00\xff", 4), black("\x00\x00\x00\xff", 4);

// The one frame that a -nocompress run of reelpack with args made in dir,
// after the files of an earlier run there are gone.
std::string packed_frame(const scratch_dir& dir, const words& args) {
    fs::remove(dir / "boot_animation.img");
    fs::remove(dir / "frame_0.rgba");
    snapshot before = take_snapshot(dir.path);
    run_result r = run_reelpack(dir.path, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
    image_contents image = parse_image(read_file(dir / "boot_animation.img"));
    if (image.records.size() != 1) throw std::runtime_error("expected one frame");
    return image.records[0];
}

TEST(Fitting, FitPadsWithBlackAndCropFillsTheScreen) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "200x100", "xc:red", "wide.png"});
    // 200x100 scaled into 960x544 is 960x480: 32 black rows above and below.
    std::string fit = packed_frame(dir, {"-sp", "wide.png", "-fit", "-nocompress"});
    ASSERT_EQ(fit.size(), 960u * 544u * 4u);
    for (int y = 0; y < 544; ++y) {
        const std::string& expected = y < 32 || y >= 512 ? black : red;
        for (int x : {0, 1, 480, 958, 959})
            ASSERT_EQ(pixel(fit, 960, x, y), expected) << "x " << x << ", y " << y;
    }
    // Into the 960x128 strip it is 256x128: black columns left and right.
    std::string strip = packed_frame(dir, {"-lp", "wide.png", "-fit", "-nocompress"});
    ASSERT_EQ(strip.size(), 960u * 128u * 4u);
    for (int x = 0; x < 960; ++x) {
        const std::string& expected = x < 352 || x >= 608 ? black : red;
        for (int y : {0, 64, 127}) ASSERT_EQ(pixel(strip, 960, x, y), expected) << "x " << x << ", y " << y;
    }
    // -crop covers the screen: red to every edge.
    std::string crop = packed_frame(dir, {"-sp", "wide.png", "-crop", "-nocompress"});
    ASSERT_EQ(crop.size(), 960u * 544u * 4u);
    for (std::size_t i = 0; i < crop.size(); i += 4) ASSERT_EQ(crop.substr(i, 4), red) << "pixel " << i / 4;
}

TEST(Fitting, TransparentPixelsShowBlackWithFitAndCropNeverWhite) {
    // A 200x100 logo: red on its left half, transparent on its right.
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "200x100", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 99,99",
                               "-depth", "8", "logo.png"});
    struct transparency_case {
        const char* flag;
        std::string right;  // a pixel well inside the transparent half
    };
    const transparency_case cases[] = {
        {"-fit", black},
        {"-crop", black},
        // The forced size keeps the source's transparent pixels as they are.
        {"-nopreload", std::string("\x00\x00\x00\x00", 4)},
    };
    for (const transparency_case& c : cases) {
        SCOPED_TRACE(c.flag);
        std::string frame = packed_frame(dir, {"-sp", "logo.png", c.flag, "-nocompress"});
        ASSERT_EQ(frame.size(), 960u * 544u * 4u);
        EXPECT_EQ(pixel(frame, 960, 800, 272), c.right);
        EXPECT_EQ(pixel(frame, 960, 150, 272), red);
    }
}

TEST(Fitting, CropKeepsTheMiddleOfWhatSticksOut) {
    // A 300x100 picture, blue on its left and right thirds and red in the
    // middle: cropped to the strip's shape (7.5:1 is wider), its middle is
    // kept; cropped to the screen's (1.76:1 is narrower), the sides go.
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "100x100", "xc:blue", "-size", "100x100", "xc:red", "-size", "100x100",
                               "xc:blue", "+append", "thirds.png"});
    std::string crop = packed_frame(dir, {"-sp", "thirds.png", "-crop", "-nocompress"});
    // Scaled to 1632x544, then 336 columns cut on each side: blue stays
    // only in the outer 208 columns (the resize blends a few columns at
    // each border, so the points lie away from them).
    const std::string blue("\x00\x00\xff\xff", 4);
    for (int x : {0, 150, 810, 959})
        for (int y : {0, 272, 543}) EXPECT_EQ(pixel(crop, 960, x, y), blue) << "x " << x << ", y " << y;
    for (int x : {270, 480, 690})
        for (int y : {0, 272, 543}) EXPECT_EQ(pixel(crop, 960, x, y), red) << "x " << x << ", y " << y;
}

TEST(Fitting, PixelartKeepsOnlyTheSourceColours) {
    scratch_dir dir;
    // A 2x2 checkerboard of two colours that a blending resize mixes.
    convert_by_hand(dir.path, {"-size", "2x2", "xc:#10e040", "-fill", "#c02080", "-draw", "point 1,0", "-draw",
                               "point 0,1", "check.png"});
    const std::string green("\x10\xe0\x40\xff", 4), purple("\xc0\x20\x80\xff", 4);
    for (const words& flags : {words{"-pixelart"}, words{"-pixelart", "-fit"}, words{"-crop", "-pixelart"}}) {
        SCOPED_TRACE(flags[0] + (flags.size() > 1 ? " " + flags[1] : ""));
        words args = {"-sp", "check.png", "-nocompress"};
        args.insert(args.end(), flags.begin(), flags.end());
        std::string frame = packed_frame(dir, args);
        ASSERT_EQ(frame.size(), 960u * 544u * 4u);
        std::set<std::string> colours;
        for (std::size_t i = 0; i < frame.size(); i += 4) colours.insert(frame.substr(i, 4));
        std::set<std::string> expected = {green, purple};
        if (flags.size() > 1 && flags[1] == "-fit") expected.insert(black);  // the bars beside a square
        EXPECT_EQ(colours, expected);
        const int left = flags.size() > 1 && flags[1] == "-fit" ? 208 : 0;
        EXPECT_EQ(pixel(frame, 960, left + 10, 10), green);
        EXPECT_EQ(pixel(frame, 960, 950 - left, 10), purple);
        EXPECT_EQ(pixel(frame, 960, left + 10, 530), purple);
    }
    // Without it the resize blends the two colours into many more.
    std::string blended = packed_frame(dir, {"-sp", "check.png", "-nocompress"});
    std::set<std::string> colours;
    for (std::size_t i = 0; i < blended.size(); i += 4) colours.insert(blended.substr(i, 4));
    EXPECT_GT(colours.size(), 2u);
}

}  // namespace
