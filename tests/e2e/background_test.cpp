// End-to-end: -background=COLOUR, the colour that -fit and -crop lay the
// picture over, for a still, a GIF and a clip: the bars and the
// transparent pixels are of that colour, each record is the frame that the
// documented commands make by hand, and the programs' argument lists carry
// the colour as typed. Without -fit or -crop it is ignored with a warning;
// a malformed colour is a usage error that changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/flag_values.h"
#include "cli/usage_texts.h"
#include "support/e2e.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

// The frame size is also spelled out as text in fitting_words, clip_graph and the
// FfmpegsArgumentsCarryTheColour test, so a new size has to be entered there too, and the sample
// points below worked out again.
constexpr int strip_w = 960, strip_h = 128;

// The parts are ints, so the subtractions in pixel_is can go below zero before std::abs takes
// them.
struct colour {
    int r, g, b;
};

// hex has to be in the #RRGGBB form: part(i) skips the # and reads two digits at 1 + 2 * i, so
// "#FF8000" gives 255, 128, 0. Nothing is checked here. A name such as "lime" would make the last
// substr throw, which is why the tables pair each name with its hex form.
colour from_hex(const std::string& hex) {
    auto part = [&](int i) { return static_cast<int>(std::strtol(hex.substr(1 + 2 * i, 2).c_str(), nullptr, 16)); };
    return {part(0), part(1), part(2)};
}

// The RGBA pixel at x, y of a strip frame, within tolerance of c and opaque.
::testing::AssertionResult pixel_is(const std::string& frame, int x, int y, colour c, int tolerance) {
    // Pixels are counted row by row from the top left: 480,64 is pixel 64 * 960 + 480 = 61920.
    const video::rgba p = video::pixel(frame, static_cast<std::size_t>(y) * strip_w + x);
    // The tolerance is for the three colour parts alone. Alpha has to be exactly 255, which tells
    // a pixel laid over the colour from one that has the right colour but is still transparent.
    if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance &&
        p.a == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << p.r << "," << p.g << "," << p.b
                                         << "," << p.a << ", not " << c.r << "," << c.g << "," << c.b;
}

// A 40x30 picture, transparent but for a blue box from 10,8 to 29,21.
const words logo_drawing = {"-size", "40x30", "xc:none", "-fill", "blue", "-draw", "rectangle 10,8 29,21"};

// The converter's words that -fit or -crop make for the strip.
words fitting_words(bool fit, const std::string& background) {
    // Without ^ the picture is scaled to fit inside the box, with it to cover the box. -extent
    // then pads or cuts around the centre. -background is a setting that acts on the operators
    // after it, so it has to stand before -extent.
    if (fit) return {"-resize", "960x128", "-background", background, "-gravity", "center", "-extent", "960x128"};
    return {"-resize", "960x128^", "-background", background, "-gravity", "center", "-extent", "960x128"};
}

// Where a 40x30 picture puts its bars, its transparent pixels and its box
// on the strip: -fit scales it to 171x128 between bars; -crop to 960x720,
// of which the middle 128 rows are kept.
struct places {
    // A bar_x of -1 means that the picture leaves no bars.
    int bar_x, bar_y, clear_x, clear_y, box_x, box_y;
};
// The 171 columns of the picture lie in the middle, from about 394 to 565, so column 20 is in the
// left bar. The scale is 128/30, which puts the top of the box near row 34: row 3 is above it, and
// 480,64 is its centre.
const places fit_places = {20, 64, 480, 3, 480, 64};
// The scale is 24 and rows 296 to 423 of 720 are kept. They all lie within the height of the box,
// which covers columns 240 to 719, so transparent pixels remain only at its left and right. Column
// 100 is one of them.
const places crop_places = {-1, -1, 100, 64, 480, 64};

// frame has to show the logo layout, a blue box with transparent surroundings. The red second
// frame of the GIF would fail at the clear point.
void check_places(const std::string& frame, bool fit, colour background, int tolerance) {
    const places p = fit ? fit_places : crop_places;
    if (p.bar_x >= 0) {
        EXPECT_TRUE(pixel_is(frame, p.bar_x, p.bar_y, background, tolerance)) << "a bar";
        // The mirrored column, 960 - 1 - 20 = 939, checks the right bar, so a picture that is not
        // centred and covers it is noticed.
        EXPECT_TRUE(pixel_is(frame, strip_w - 1 - p.bar_x, p.bar_y, background, tolerance)) << "a bar";
    }
    EXPECT_TRUE(pixel_is(frame, p.clear_x, p.clear_y, background, tolerance)) << "a transparent pixel";
    EXPECT_TRUE(pixel_is(frame, p.box_x, p.box_y, {0, 0, 255}, tolerance)) << "the box";
}

// The first of each pair is what is typed, the second the same colour for from_hex. The mixed case
// of #fF8000 shows up any change of spelling on the way to the programs.
const std::pair<std::string, std::string> colours[] = {{"#123456", "#123456"}, {"lime", "#00FF00"}, {"#fF8000", "#FF8000"}};

// Each run is held against three things: the converter's argument list, the bytes that the same
// commands make by hand, and the colours at known points. The bytes alone would also agree if both
// sides laid the picture over a wrong colour.
TEST(Background, StillsAndGifsAreLaidOverTheColour) {
    for (const auto& [typed, hex] : colours) {
        for (bool fit : {true, false}) {
            for (bool gif : {false, true}) {
                SCOPED_TRACE(typed + (fit ? " -fit" : " -crop") + (gif ? " GIF" : " still"));
                logged_tools t;
                words drawing = logo_drawing;
                if (gif) {
                    // Two frames: the logo, then the box alone on red.
                    drawing.insert(drawing.end(), {"(", "-size", "40x30", "xc:red", "-fill", "blue", "-draw",
                                                   "rectangle 10,8 29,21", ")", "-loop", "0", "anim.gif"});
                } else {
                    drawing.push_back("logo.png");
                }
                // The input is made before the snapshot, so that the comparison at the end also
                // covers it.
                convert_by_hand(t.dir.path, drawing);
                snapshot before = take_snapshot(t.dir.path);
                const std::string background_flag = "-background=" + typed;
                run_result r = t.reelpack({gif ? "-lg" : "-lp", gif ? "anim.gif" : "logo.png",
                                           fit ? "-fit" : "-crop", background_flag});
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                // The converter is given the colour as typed.
                std::vector<words> conversions;
                // The last word of a converter call is its output. Only calls that write an .rgba
                // file make a frame, so other calls, such as the split of a GIF, are left out.
                for (const words& call : read_call_log(t.log, "convert"))
                    if (call.back().find(".rgba") != std::string::npos) conversions.push_back(call);
                ASSERT_EQ(conversions.size(), gif ? 2u : 1u);
                // By hand: the documented split of a GIF, then the conversion.
                scratch_dir work;
                words sources;
                if (gif) {
                    fs::copy_file(t.dir / "anim.gif", work / "anim.gif");
                    convert_by_hand(work.path,
                                    {"anim.gif", "-coalesce", "-background", "black", "-alpha", "background", "frame.png"});
                    // ImageMagick numbers the files itself when several images go to one PNG name:
                    // frame.png becomes frame-0.png and frame-1.png.
                    sources = {"frame-0.png", "frame-1.png"};
                } else {
                    fs::copy_file(t.dir / "logo.png", work / "logo.png");
                    sources = {"logo.png"};
                }
                const std::vector<std::string> records = video::image_frames(t.dir / "boot_animation.img");
                // This has to stop the test on a mismatch, since the loop indexes records and
                // conversions by the number of sources.
                ASSERT_EQ(records.size(), sources.size());
                for (std::size_t i = 0; i < sources.size(); ++i) {
                    words args = {sources[i]};
                    // A still may hold several images: -delete 1--1 drops all from the second to
                    // the last. The GIF's frames have been split into single images already.
                    if (!gif) args.insert(args.end(), {"-delete", "1--1", "-auto-orient"});
                    const words fitting = fitting_words(fit, typed);
                    args.insert(args.end(), fitting.begin(), fitting.end());
                    args.insert(args.end(), {"-depth", "8", "out.rgba"});
                    // The first and last words are the input and output files, whose names differ
                    // between the run and the work by hand. Both lists lose them and the rest has
                    // to match word for word. conversions[i] is taken for record i, so the log has
                    // to be in frame order.
                    words logged = conversions[i];
                    logged.erase(logged.begin());
                    logged.pop_back();
                    words expected(args.begin() + 1, args.end() - 1);
                    EXPECT_EQ(logged, expected);
                    convert_by_hand(work.path, args);
                    // Comparing inside EXPECT_TRUE keeps a failure short: a frame has 960 * 128 *
                    // 4 = 491520 bytes, which EXPECT_EQ would try to print.
                    EXPECT_TRUE(records[i] == read_file(work / "out.rgba")) << "record " << i;
                }
                // Record 0 is the logo for the still and for the GIF alike.
                check_places(records[0], fit, from_hex(hex), 0);
                EXPECT_EQ(differences(before, take_snapshot(t.dir.path), compared::entries_of_before), "");
            }
        }
    }
}

// The clip's graph for the strip, as the man page gives it.
std::string clip_graph(bool fit, const std::string& background) {
    // The first scale and setsar make the pixels square, so that the second scale keeps the shape
    // as displayed. pad centres the picture by its offsets, while crop takes the middle by
    // default. An empty background stands for a run without the flag, with black bars.
    std::string graph = "scale=iw*sar:ih,setsar=1,scale=960:128:force_original_aspect_ratio=" +
                        std::string(fit ? "decrease" : "increase") + ",format=rgba," +
                        (fit ? "pad=960:128:(ow-iw)/2:(oh-ih)/2:color=" + (background.empty() ? "black" : background)
                             : "crop=960:128");
    // pad colours only what lies around the picture, so transparent pixels inside it need a canvas
    // beneath. The canvas is a copy of the picture itself, which gives it the same size and frame
    // times. format=rgb24 drops its alpha before drawbox fills it, so the result is opaque.
    if (!background.empty())
        graph += ",split[picture][canvas];[canvas]format=rgb24,drawbox=x=0:y=0:w=iw:h=ih:color=" + background +
                 ":t=fill[colour];[colour][picture]overlay=format=auto,format=rgba";
    return graph;
}

TEST(Background, AClipsBarsAndTransparentPixelsTakeTheColour) {
    // The clip is made once and copied into the folder of each run. Its 20x14 box at 10,8 covers
    // columns 10 to 29 and rows 8 to 21, as in logo_drawing, so check_places can use the same
    // points.
    scratch_dir clips;
    // A 40x30 clip of 4 frames with an alpha plane: transparent but for the
    // blue box, as the stills' logo.
    video::make_clip(clips / "logo.mov",
                     "color=c=red@0.0:s=40x30:r=10:d=0.4,format=rgba[a];color=c=blue:s=20x14:r=10:d=0.4,format=rgba[b];"
                     "[a][b]overlay=10:8:format=auto,format=rgba",
                     {"-c:v", "qtrle"});
    // 0.4 seconds at 10 frames a second make 4 frames. This is checked first, so that a clip gone
    // wrong is not taken for a fault of the tool.
    const long frames = video::decoded_frame_count(clips / "logo.mov");
    ASSERT_EQ(frames, 4);
    for (const auto& [typed, hex] : colours) {
        for (bool fit : {true, false}) {
            SCOPED_TRACE(typed + (fit ? " -fit" : " -crop"));
            scratch_dir dir;
            fs::copy_file(clips / "logo.mov", dir / "logo.mov");
            snapshot before = take_snapshot(dir.path);
            run_result r = run_reelpack(dir.path, {"-lv", "logo.mov", fit ? "-fit" : "-crop", "-background=" + typed});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<std::string> records = video::image_frames(dir / "boot_animation.img");
            ASSERT_EQ(static_cast<long>(records.size()), frames);
            const std::vector<std::string> by_hand =
                video::frames_by_hand(dir / "logo.mov", {},
                                      {"-sws_flags", "bicubic+accurate_rnd+full_chroma_int", "-vf",
                                       clip_graph(fit, typed), "-fps_mode", "passthrough"});
            ASSERT_EQ(by_hand.size(), records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                EXPECT_TRUE(records[i] == by_hand[i]) << "record " << i;
                // Both sources of the clip are still, so every frame has to show the same layout.
                // The colours may be off by 2 here, where the converter's frames have to be exact.
                check_places(records[i], fit, from_hex(hex), 2);
            }
            EXPECT_EQ(differences(before, take_snapshot(dir.path), compared::entries_of_before), "");
        }
    }
    // Without -background a clip's transparent pixels stay transparent,
    // and its bars black, as before.
    scratch_dir dir;
    fs::copy_file(clips / "logo.mov", dir / "logo.mov");
    run_result r = run_reelpack(dir.path, {"-lv", "logo.mov", "-fit"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> records = video::image_frames(dir / "boot_animation.img");
    ASSERT_EQ(static_cast<long>(records.size()), frames);
    EXPECT_TRUE(pixel_is(records[0], fit_places.bar_x, fit_places.bar_y, {0, 0, 0}, 0));
    // pixel_is cannot be used here, since it asks for an alpha of 255.
    EXPECT_EQ(video::pixel(records[0], fit_places.clear_y * strip_w + fit_places.clear_x).a, 0);
}

// ffmpeg is given the colour as typed, in the pad and in the canvas.
TEST(Background, FfmpegsArgumentsCarryTheColour) {
    scratch_dir dir, bin;
    const fs::path log = bin / "calls.log";
    write_logging_fakes(bin.path, log);
    video::write_video_fakes(bin.path, log);
    for (bool fit : {true, false}) {
        SCOPED_TRACE(fit ? "-fit" : "-crop");
        // The content is no real clip: the fakes stand in for the programs, and the test looks
        // only at their arguments.
        write_file(dir / "clip.mp4", "a clip");
        run_options options;
        options.path_prefix = {bin.path};
        // Both passes write to the same log, so the calls of the -fit pass have to go before -crop
        // is read.
        fs::remove(log);
        run_result r = run_reelpack(dir.path, {"-sv", "clip.mp4", fit ? "-fit" : "-crop", "-background=#0a0B0c"},
                                    options);
        ASSERT_EQ(r.status, 0) << r.err;
        bool decoded = false;
        for (const words& call : read_call_log(log, "ffmpeg")) {
            // The call that decodes the frames is known by -progress; other calls of ffmpeg are
            // passed over.
            if (std::find(call.begin(), call.end(), "-progress") == call.end()) continue;
            auto vf = std::find(call.begin(), call.end(), "-vf");
            ASSERT_NE(vf, call.end());
            std::string graph = clip_graph(fit, "#0a0B0c");
            for (const std::string from : {"960:128"}) {
                // clip_graph writes the strip's size, but -sv makes frames of 960x544. The size
                // occurs twice, in scale and in pad or crop. The 7 is the length of "960:128", and
                // the loop ends because the new text does not contain the old.
                for (std::size_t at; (at = graph.find(from)) != std::string::npos;) graph.replace(at, 7, "960:544");
            }
            EXPECT_EQ(*(vf + 1), graph);
            decoded = true;
        }
        // Without this the test would pass when no call had -progress and nothing was compared.
        EXPECT_TRUE(decoded);
    }
}

// A refused line has to give status 255, the usage text and the reason, with no converter call and
// no change in the folder. An accepted one gives its warnings and still makes the image.
TEST(Background, IgnoredWithoutFitOrCropAndRefusedWhenMalformed) {
    struct line_case {
        words args;
        int status;
        std::string out, err;
    };
    const std::string usage = reelpack::first_usage_text;
    const std::string reason = "the colour must be #RRGGBB or one of black, white, red, lime, blue, yellow, cyan, magenta";
    // The refused values are five and seven digits, a name with more behind it, a capital letter,
    // a name not in the list, and nothing at all. The first line lacks -fit and -crop, yet gets
    // the error and not the warning: the value is checked even where it would be ignored. With -p,
    // -fit is itself ignored, so two warnings come, in this order.
    const line_case cases[] = {
        {{"-lp", "logo.png", "-background=#12345"}, 255, usage, "reelpack: -background=#12345: " + reason + "\n"},
        {{"-lp", "logo.png", "-fit", "-background=red;rm"}, 255, usage,
         "reelpack: -background=red;rm: " + reason + "\n"},
        {{"-lp", "logo.png", "-fit", "-background=Red"}, 255, usage, "reelpack: -background=Red: " + reason + "\n"},
        {{"-lp", "logo.png", "-fit", "-background=gray"}, 255, usage, "reelpack: -background=gray: " + reason + "\n"},
        {{"-lp", "logo.png", "-fit", "-background=#1234567"}, 255, usage,
         "reelpack: -background=#1234567: " + reason + "\n"},
        {{"-lp", "logo.png", "-crop", "-background="}, 255, usage, "reelpack: -background=: " + reason + "\n"},
        {{"-lp", "logo.png", "-background=red"}, 0, "",
         "reelpack: warning: -background=red is ignored with -lp: it acts only with -fit or -crop, where -sp, -lp, "
         "-sg, -lg, -sv or -lv resize the frames\n"},
        {{"-p", "logo.png", "-fit", "-background=red"}, 0, "",
         "reelpack: warning: -fit is ignored with -p: it acts only where -sp, -lp, -sg, -lg, -sv or -lv resize the "
         "frames\nreelpack: warning: -background=red is ignored with -p: it acts only with -fit or -crop, where -sp, "
         "-lp, -sg, -lg, -sv or -lv resize the frames\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        logged_tools t;
        convert_by_hand(t.dir.path, {"-size", "40x30", "xc:blue", "logo.png"});
        // An earlier image has to outlive a refused line unchanged, and be replaced by an accepted
        // one.
        write_file(t.dir / "boot_animation.img", "an earlier image");
        snapshot before = take_snapshot(t.dir.path);
        run_result r = t.reelpack(c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            EXPECT_TRUE(read_call_log(t.log, "convert").empty());
            // The comparison is not limited to earlier entries here, so a stray new file fails it
            // too.
            EXPECT_EQ(differences(before, take_snapshot(t.dir.path)), "");
            continue;
        }
        // Only the start of the error output is compared, so further lines may follow the
        // warnings.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        // The conversion is the one without the colour.
        for (const words& call : read_call_log(t.log, "convert"))
            EXPECT_EQ(std::find(call.begin(), call.end(), "-background"), call.end());
        EXPECT_EQ(differences(before, take_snapshot(t.dir.path), compared::entries_of_before),
                  "changed: boot_animation.img\n");
    }
}

// Each name that -background takes is the same colour to ImageMagick and
// to ffmpeg, the one that the table gives it.
TEST(Background, EachNameIsOneColourToBothPrograms) {
    // The loop runs over the tool's own table, so a name added there is tested without a change
    // here.
    for (const reelpack::colour_name& name : reelpack::background_colour_names) {
        SCOPED_TRACE(name.name);
        scratch_dir work;
        convert_by_hand(work.path, {"-size", "1x1", std::string("xc:") + name.name, "-depth", "8", "im.rgba"});
        video::ffmpeg_by_hand(work.path, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                          std::string("color=c=") + name.name + ":s=2x2:d=0.04,format=rgba", "-frames:v", "1",
                                          "-f", "rawvideo", "-pix_fmt", "rgba", "ff.rgba"});
        const colour want = from_hex(name.rgb);
        const std::string im = read_file(work / "im.rgba");
        // One RGBA pixel is 4 bytes; the size has to be right before pixel 0 is read.
        ASSERT_EQ(im.size(), 4u);
        EXPECT_EQ(video::pixel(im, 0).r, want.r);
        EXPECT_EQ(video::pixel(im, 0).g, want.g);
        EXPECT_EQ(video::pixel(im, 0).b, want.b);
        // Through the clip's own graph: the canvas of drawbox in RGB.
        video::ffmpeg_by_hand(work.path, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "color=c=black:s=2x2:d=0.04,format=rgb24,drawbox=x=0:y=0:w=iw:h=ih:color=" +
                                              std::string(name.name) + ":t=fill",
                                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "box.rgba"});
        // ff.rgba takes the name through the color source, box.rgba through drawbox, as clip_graph
        // does. Each is one 2x2 frame, 2 * 2 * 4 = 16 bytes. The colours have to match exactly,
        // since a name must not differ between stills and clips.
        for (const char* file : {"ff.rgba", "box.rgba"}) {
            const std::string ff = read_file(work / file);
            ASSERT_EQ(ff.size(), 16u) << file;
            EXPECT_EQ(video::pixel(ff, 0).r, want.r) << file;
            EXPECT_EQ(video::pixel(ff, 0).g, want.g) << file;
            EXPECT_EQ(video::pixel(ff, 0).b, want.b) << file;
        }
    }
}

}  // namespace
