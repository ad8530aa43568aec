// End-to-end: images that reelpack makes from pictures, read back by
// reelinspect. The frames it extracts hold exactly the pixels that were
// packed, compressed or not, at both screen sizes, at an own size named by
// --size, and with 16-bit samples (raw frames of 8 bytes a pixel, which a
// conversion never makes now that it asks for 8-bit samples). Its previews
// have the frames and sizes they promise.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

using namespace e2e;

std::string reelinspect_binary() { return REELINSPECT_BINARY; }

run_result reelinspect(const scratch_dir& dir, std::vector<std::string> args, run_options options = {}) {
    args.insert(args.begin(), reelinspect_binary());
    options.cwd = dir.path;
    return run(reelinspect_binary(), args, options);
}

// The pixels of a picture as raw RGBA samples of the given depth, as the
// real convert reads them.
std::string pixels_of(const fs::path& picture, int depth) {
    run_result r = run("/usr/bin/convert", {"convert", picture.string(), "-depth", std::to_string(depth), "rgba:-"}, {});
    if (!r.exited || r.status != 0) throw std::runtime_error("convert cannot read " + picture.string() + ": " + r.err);
    return r.out;
}

// identify's "%n %w %h %T %g|" for each picture of a file: count, size,
// delay and page geometry.
std::string identify(const fs::path& picture) {
    run_result r = run("/usr/bin/identify", {"identify", "-format", "%n %w %h %T %g|", picture.string()}, {});
    if (!r.exited || r.status != 0) throw std::runtime_error("identify failed: " + r.err);
    return r.out;
}

// Three still pictures with varying colour and alpha, 8-bit, or 16-bit
// when deep.
void make_sources(const scratch_dir& dir, int w, int h, bool deep) {
    for (int i = 0; i < 3; ++i) {
        fs::path path = dir / ("src_" + std::to_string(i) + ".png");
        if (!deep) {
            make_image(path, w, h, 11 + i);
            continue;
        }
        convert_by_hand(dir.path, {"-size", std::to_string(w) + "x" + std::to_string(h), "gradient:navy-orange",
                                   "-seed", std::to_string(i), "+noise", "Random", "-depth", "16", path.string()});
    }
}

struct round_trip {
    const char* what;
    std::vector<std::string> pack;   // reelpack's arguments after the input type and pattern
    const char* input_type;
    int w, h;                        // source size
    bool deep;                       // 16-bit source
    std::vector<std::string> extra;  // reelinspect's arguments besides --extract
    std::size_t frame_bytes;
    bool warned;                     // the frames are no screen frames
};

TEST(InspectRoundTrip, ExtractedFramesHoldExactlyThePackedPixels) {
    const round_trip cases[] = {
        {"960x544 compressed", {}, "-sp", 120, 70, false, {}, 960 * 544 * 4, false},
        {"960x544 uncompressed", {"-nocompress"}, "-sp", 120, 70, false, {}, 960 * 544 * 4, false},
        {"960x128 compressed", {"-noloop"}, "-lp", 120, 70, false, {}, 960 * 128 * 4, false},
        {"960x128 uncompressed", {"-nocompress", "-slowmode"}, "-lp", 90, 40, false, {}, 960 * 128 * 4, false},
        {"own size with --size", {}, "-p", 123, 45, false, {"--size", "123x45"}, 123 * 45 * 4, true},
        // A 16-bit source is converted to 8-bit samples, 4 bytes a pixel.
        {"16-bit source", {"-nocompress"}, "-sp", 50, 30, true, {}, 960 * 544 * 4, false},
        // Raw frames of 16-bit samples, made by hand, packed as they are.
        {"16-bit raw frames", {"-nocompress"}, "-r", 50, 30, true, {}, 960 * 544 * 8, true},
        {"16-bit raw frames compressed", {}, "-r", 50, 30, true, {}, 960 * 544 * 8, true},
    };
    for (const round_trip& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        make_sources(dir, c.w, c.h, c.deep);
        const bool raw = std::string(c.input_type) == "-r";
        if (raw)
            for (int i = 0; i < 3; ++i)
                convert_by_hand(dir.path, {"src_" + std::to_string(i) + ".png", "-resize", "960x544!", "-depth", "16",
                                           "rgba:src_" + std::to_string(i) + ".rgba"});
        std::vector<std::string> pack = {c.input_type, raw ? "src_%d.rgba" : "src_%d.png"};
        pack.insert(pack.end(), c.pack.begin(), c.pack.end());
        run_result packed = run_reelpack(dir.path, pack);
        ASSERT_EQ(packed.status, 0) << packed.err;
        const bool compressed = std::find(c.pack.begin(), c.pack.end(), "-nocompress") == c.pack.end();
        const image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        ASSERT_TRUE(image.well_formed);
        ASSERT_EQ(image.records.size(), 3u);

        snapshot before = take_snapshot(dir.path);
        std::vector<std::string> args = {"boot_animation.img", "--extract", "frames"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        run_result r = reelinspect(dir, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("verdict: well-formed"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nextracted: 3 frames as frames/frame_0.png to frames/frame_2.png\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.err.find("warning: ") != std::string::npos, c.warned) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.warned ? 1 : 0) << r.err;

        for (std::size_t n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            std::string frame = compressed ? gunzip(image.records[n]) : image.records[n];
            ASSERT_EQ(frame.size(), c.frame_bytes);
            if (!compressed || raw) {
                EXPECT_TRUE(frame == read_file(dir / ((raw ? "src_" : "frame_") + std::to_string(n) + ".rgba")));
            }
            const bool deep_frames = c.frame_bytes == 960u * 544u * 8u;
            std::string extracted = pixels_of(dir / "frames" / ("frame_" + std::to_string(n) + ".png"), deep_frames ? 16 : 8);
            EXPECT_EQ(extracted.size(), frame.size());
            EXPECT_TRUE(extracted == frame) << "the pixels of frame " << n << " differ";
        }
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after),
                  (std::vector<std::string>{"frames", "frames/frame_0.png", "frames/frame_1.png", "frames/frame_2.png"}));
    }
}

// Solid red, green and blue frames, so that a preview's frames can be told
// apart whatever a GIF's 256 colours do to them.
void make_solid_sources(const scratch_dir& dir) {
    const char* colours[] = {"red", "lime", "blue"};
    for (int i = 0; i < 3; ++i)
        convert_by_hand(dir.path, {"-size", "64x36", std::string("xc:") + colours[i], "-depth", "8",
                                   "src_" + std::to_string(i) + ".png"});
}

// The mean red, green and blue of one picture of a file, each 0 or 1.
std::string mean_colour(const fs::path& picture) {
    run_result r = run("/usr/bin/convert", {"convert", picture.string(), "-format",
                                            "%[fx:round(mean.r)]%[fx:round(mean.g)]%[fx:round(mean.b)]", "info:"},
                       {});
    if (!r.exited || r.status != 0) throw std::runtime_error("convert failed: " + r.err);
    return r.out;
}

TEST(InspectRoundTrip, PreviewsShowTheFramesAtHalfSizeOrOnASheet) {
    struct preview_case {
        const char* what;
        const char* input_type;
        std::vector<std::string> pack;
        const char* target;
        std::string identified;
        bool repeats;    // a GIF that loops has the extension that says so
        int tile_middle;  // a sheet's row of tiles: the middle's y
        const char* said;
    };
    const preview_case cases[] = {
        {"GIF of full screens", "-sp", {}, "preview.gif", "3 480 272 4 480x272+0+0|3 480 272 4 480x272+0+0|3 480 272 4 480x272+0+0|", true, 0,
         "preview: preview.gif, an animated GIF of 3 frames at 25 frames a second"},
        {"GIF of strips, shown once", "-lp", {"-noloop", "-nocompress"}, "strip.gif",
         "3 480 64 4 480x64+0+0|3 480 64 4 480x64+0+0|3 480 64 4 480x64+0+0|", false, 0,
         "preview: strip.gif, an animated GIF of 3 frames at 25 frames a second"},
        // One row of three tiles of 240x136 over an 18-row label, with a
        // border of 2.
        {"sheet of full screens", "-sp", {}, "sheet.png", "1 732 158 0 732x158+0+0|", false, 70,
         "preview: sheet.png, a contact sheet of 3 frames"},
        {"sheet of strips", "-lp", {"-nocompress"}, "sub/sheet.png", "1 732 54 0 732x54+0+0|", false, 18,
         "preview: sub/sheet.png, a contact sheet of 3 frames"},
    };
    for (const preview_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        make_solid_sources(dir);
        fs::create_directory(dir / "sub");
        std::vector<std::string> pack = {c.input_type, "src_%d.png"};
        pack.insert(pack.end(), c.pack.begin(), c.pack.end());
        ASSERT_EQ(run_reelpack(dir.path, pack).status, 0);
        snapshot before = take_snapshot(dir.path);
        run_result r = reelinspect(dir, {"--preview", c.target, "boot_animation.img"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(std::string("\n") + c.said + "\n"), std::string::npos) << r.out;
        const fs::path target = dir / c.target;
        EXPECT_EQ(identify(target), c.identified);
        if (target.extension() == ".gif") {
            EXPECT_EQ(read_file(target).find("NETSCAPE2.0") != std::string::npos, c.repeats);
            // The frames in their order: red, green, blue.
            EXPECT_EQ(mean_colour(target.string() + "[0]"), "100");
            EXPECT_EQ(mean_colour(target.string() + "[1]"), "010");
            EXPECT_EQ(mean_colour(target.string() + "[2]"), "001");
        } else {
            // The middle of the tiles, left to right.
            for (auto [x, colour] : {std::pair{120, "100"}, {364, "010"}, {608, "001"}}) {
                std::string crop = std::to_string(x) + "," + std::to_string(c.tile_middle);
                run_result px = run("/usr/bin/convert",
                                    {"convert", target.string(), "-format",
                                     "%[fx:round(p{" + crop + "}.r)]%[fx:round(p{" + crop + "}.g)]%[fx:round(p{" +
                                         crop + "}.b)]",
                                     "info:"},
                                    {});
                EXPECT_EQ(px.out, colour) << crop;
            }
        }
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{c.target});
    }
}

}  // namespace
