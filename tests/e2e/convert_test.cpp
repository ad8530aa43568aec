// End-to-end runs of reelpack on GIFs and still images with the real
// ImageMagick, and with a logging fake convert for arguments and failures.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

using namespace e2e;

using fixture = logged_tools;

using calls = std::vector<std::vector<std::string>>;

// The raw frames that the same convert calls give when made by hand.
std::vector<std::string> frames_by_hand(const fs::path& source_dir, const std::string& type, int count,
                                        const std::string& pattern) {
    // Everything made by hand stays in its own directory, so the files of this check never show up
    // in the directory whose entries the calling test compares before and after the run.
    scratch_dir work;
    std::vector<std::string> sources;
    // Types without a size letter ("-p", "-g") also get the second value here, but it goes unused
    // because resize is false for them. The "!" tells ImageMagick to give exactly this size and
    // ignore the aspect ratio.
    std::string size = type[1] == 's' ? "960x544!" : "960x128!";
    // The size letter makes the type three characters long: "-sp" and "-lg" are resized, "-p" and
    // "-g" keep the size of the source.
    bool resize = type.size() == 3;
    bool gif = type.back() == 'g';
    if (gif) {
        // For a GIF, pattern is the plain file name. The still branch ignores it and expects
        // img0.png, img1.png and so on in source_dir, so callers with stills must use those names.
        fs::copy_file(source_dir / pattern, work / "anim.gif");
        // ImageMagick numbers its output files only when there is more than one picture. A GIF
        // passed here therefore needs at least two frames; with one, the result would be frame.png
        // and the loop below would name a file that does not exist.
        convert_by_hand(work.path, {"anim.gif", "-coalesce", "-background", "black", "-alpha", "background", "frame.png"});
        for (int i = 0; i < count; ++i) sources.push_back("frame-" + std::to_string(i) + ".png");
    } else {
        for (int i = 0; i < count; ++i) {
            std::string name = "img" + std::to_string(i) + ".png";
            fs::copy_file(source_dir / name, work / name);
            sources.push_back(name);
        }
    }
    std::vector<std::string> frames;
    for (const auto& source : sources) {
        std::vector<std::string> args = {source};
        // "-delete 1--1" drops the pictures from index 1 to the last, so a still file that holds
        // several gives one frame, and "-auto-orient" applies the orientation stored in the file.
        // The PNGs split from a GIF need neither.
        if (!gif) args.insert(args.end(), {"-delete", "1--1", "-auto-orient"});
        if (resize) args.insert(args.end(), {"-resize", size});
        // The .rgba ending selects raw pixels without a header. At depth 8 that is four bytes a
        // pixel, so a 50x20 picture gives 4000 bytes.
        args.insert(args.end(), {"-depth", "8", "out.rgba"});
        // Each round writes the same out.rgba, so the file has to be read before the next source
        // is converted.
        convert_by_hand(work.path, args);
        frames.push_back(read_file(work / "out.rgba"));
    }
    return frames;
}

// Runs each of the six input types with and without compression and holds every record, unpacked
// if need be, against the frame that frames_by_hand makes from the same sources. Comparing with a
// live conversion, not stored bytes, keeps the test independent of how the installed ImageMagick
// scales.
TEST(Conversion, EveryInputTypeGivesTheFramesThatConvertGivesByHand) {
    for (std::string type : {"-p", "-sp", "-lp", "-g", "-sg", "-lg"}) {
        for (bool compress : {true, false}) {
            SCOPED_TRACE(type + (compress ? "" : " -nocompress"));
            fixture f;
            bool gif = type.back() == 'g';
            std::string pattern = gif ? "anim.gif" : "img%d.png";
            // The stills differ in width, 50 and 51 pixels, so without a resize their frames have
            // different lengths (4000 and 4080 bytes), and frames packed in the wrong order could
            // not pass.
            if (gif) make_gif(f.dir / "anim.gif", 3, 40, 30);
            else
                for (int i = 0; i < 2; ++i) make_image(f.dir / ("img" + std::to_string(i) + ".png"), 50 + i, 20, i);
            int count = gif ? 3 : 2;
            snapshot before = take_snapshot(f.dir.path);
            std::vector<std::string> args = {type, pattern};
            if (!compress) args.push_back("-nocompress");
            run_result r = f.reelpack(args);
            ASSERT_EQ(r.status, 0) << r.err;
            image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
            ASSERT_TRUE(image.well_formed);
            EXPECT_EQ(image.last_frame, count - 1);
            // The second flag byte tells whether the records are compressed; it has to agree with
            // the way they are unpacked below.
            EXPECT_EQ(image.flags[1], compress ? 1 : 0);
            std::vector<std::string> expected = frames_by_hand(f.dir.path, type, count, pattern);
            // This has to be an ASSERT: the loop indexes image.records by the length of expected
            // and would read past the end if records were missing.
            ASSERT_EQ(image.records.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                std::string frame = compress ? gunzip(image.records[i]) : image.records[i];
                EXPECT_EQ(frame, expected[i]) << "frame " << i;
                // The byte counts are checked apart from the contents, because a wrong size in
                // frames_by_hand and in the tool alike would still compare equal. For "-p" and
                // "-g" the second character is the input letter, so neither check applies.
                if (type[1] == 's') {
                    EXPECT_EQ(frame.size(), 960u * 544u * 4u);
                }
                if (type[1] == 'l') {
                    EXPECT_EQ(frame.size(), 960u * 128u * 4u);
                }
            }
            snapshot after = take_snapshot(f.dir.path);
            EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
            std::vector<std::string> left = new_entries(before, after);
            // A compressed run leaves just the image. With "-nocompress" the raw frames are kept
            // beside it, so a GIF run is expected to leave frame_0.rgba to frame_2.rgba as well.
            std::vector<std::string> expected_left = {"boot_animation.img"};
            if (!compress)
                for (int i = 0; i < count; ++i) expected_left.push_back("frame_" + std::to_string(i) + ".rgba");
            // The vectors are compared position by position, so order counts. With ten frames or
            // more, number order and name order would part: frame_10.rgba sorts before
            // frame_2.rgba.
            std::sort(expected_left.begin(), expected_left.end());
            EXPECT_EQ(left, expected_left);
        }
    }
}

// Pins the complete standard output and the exact converter calls, in order, for one run of each
// kind: a resized, compressed GIF and unresized, uncompressed stills.
TEST(Conversion, TranscriptsOfAGifRunAndAStillRun) {
    fixture f;
    make_gif(f.dir / "anim.gif", 2, 20, 10);
    run_result r = f.reelpack({"-sg", "anim.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "extracting...\nwait ( anim.gif )\n...done\nconverting...\nconverting frame-0.png\n"
              "converting frame-1.png\n...done\ncompressing...\ncompressing frame_0.rgba\ncompressing frame_1.rgba\n"
              "...done\ncreating output file [boot_animation.img]\ncombining [boot_animation.img]...\n"
              "adding frame_0.rgba.gz\nadding frame_1.rgba.gz\n...done [boot_animation.img]\n");
    // The split comes first and is given frame.png, from which ImageMagick derives the numbered
    // names that the later calls read. The intermediate PNGs use a hyphen (frame-0.png), the raw
    // frames an underscore (frame_0.rgba).
    EXPECT_EQ(read_call_log(f.log, "convert"), (calls{{"anim.gif", "-coalesce", "-background", "black", "-alpha", "background", "frame.png"},
                                                       {"frame-0.png", "-resize", "960x544!", "-depth", "8", "frame_0.rgba"},
                                                       {"frame-1.png", "-resize", "960x544!", "-depth", "8", "frame_1.rgba"}}));

    // A second fixture has its own call log, so the expected list below holds only the calls of
    // the still run.
    fixture s;
    make_image(s.dir / "img000.png", 8, 8, 1);
    make_image(s.dir / "img001.png", 8, 8, 2);
    // The zero padding of the pattern applies to the input names alone: img000.png becomes
    // frame_0.rgba, not frame_000.rgba.
    r = s.reelpack({"-p", "img%03d.png", "-nocompress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "converting...\nconverting img000.png\nconverting img001.png\n...done\n"
              "creating output file [boot_animation.img]\ncombining [boot_animation.img]...\n"
              "adding frame_0.rgba\nadding frame_1.rgba\n...done [boot_animation.img]\n");
    EXPECT_EQ(read_call_log(s.log, "convert"),
              (calls{{"img000.png", "-delete", "1--1", "-auto-orient", "-depth", "8", "frame_0.rgba"},
                     {"img001.png", "-delete", "1--1", "-auto-orient", "-depth", "8", "frame_1.rgba"}}));
    EXPECT_TRUE(read_call_log(s.log, "gzip").empty());
}

TEST(Conversion, ArgumentsForEachModeAndForAwkwardNames) {
    struct arg_case {
        std::string type, file, pattern;
        calls expected;
    };
    // In each case file is the name created on disk and pattern is what the tool is given. A name
    // with a leading hyphen has to reach convert with "./" in front, or it would be read as an
    // option; a blank needs no change, since the name travels as one argument.
    const arg_case cases[] = {
        {"-lp", "a b.png", "a b.png", {{"a b.png", "-delete", "1--1", "-auto-orient", "-resize", "960x128!", "-depth", "8", "frame_0.rgba"}}},
        {"-sp", "-x0.png", "-x%d.png", {{"./-x0.png", "-delete", "1--1", "-auto-orient", "-resize", "960x544!", "-depth", "8", "frame_0.rgba"}}},
        {"-g", "-anim.gif", "-anim.gif",
         {{"./-anim.gif", "-coalesce", "-background", "black", "-alpha", "background", "frame.png"}, {"frame-0.png", "-depth", "8", "frame_0.rgba"}}},
        // Names that convert would read as a coder prefix or a list of files.
        {"-p", "fd:0", "fd:%d", {{"./fd:0", "-delete", "1--1", "-auto-orient", "-depth", "8", "frame_0.rgba"}}},
        {"-p", "@list0", "@list%d", {{"./@list0", "-delete", "1--1", "-auto-orient", "-depth", "8", "frame_0.rgba"}}},
        {"-lg", "anim0.gif", "anim%d.gif",
         {{"anim0.gif", "-coalesce", "-background", "black", "-alpha", "background", "frame.png"},
          {"frame-0.png", "-resize", "960x128!", "-depth", "8", "frame_0.rgba"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fixture f;
        if (c.type.back() == 'g') make_gif(f.dir / c.file, 1, 10, 10);
        else {
            // The rename changes the name but not the contents, so "fd:0" and "@list0" still hold
            // PNG data although they have no ending that says so.
            make_image(f.dir / "made.png", 10, 10, 3);
            fs::rename(f.dir / "made.png", f.dir / c.file);
        }
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({c.type, c.pattern, "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_call_log(f.log, "convert"), c.expected);
        // Only entries that existed before the run are compared here; the new image and the kept
        // raw frame are expected and do not count as differences.
        EXPECT_EQ(e2e::differences(before, take_snapshot(f.dir.path), e2e::compared::entries_of_before), "");
    }
}

// For a single picture ImageMagick writes frame.png without a number. The run must nevertheless go
// on with frame-0.png, as the progress line checked below requires, and must leave neither name
// behind.
TEST(Conversion, AOneFrameGifGivesOneFrameAndTheWorkingFilesGo) {
    fixture f;
    make_gif(f.dir / "one.gif", 1, 12, 6);
    snapshot before = take_snapshot(f.dir.path);
    run_result r = f.reelpack({"-g", "one.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("converting frame-0.png\n...done\n"), std::string::npos) << r.out;
    image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
    ASSERT_EQ(image.records.size(), 1u);
    // The GIF is 12 by 6 pixels and "-g" does not resize, so the unpacked frame is 12 * 6 * 4 =
    // 288 bytes.
    EXPECT_EQ(gunzip(image.records[0]).size(), 12u * 6u * 4u);
    snapshot after = take_snapshot(f.dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

TEST(Conversion, AGifWithOffsetsAndDisposalIsCoalesced) {
    // "-repage 30x20+3+4" places the 5x5 red square on the full canvas at columns 3 to 7 and rows
    // 4 to 8; the 6x4 blue one covers columns 20 to 25 and rows 10 to 13. The pixels tested below
    // are chosen from these areas.
    fixture f;
    // A background frame, then two small frames at their own offsets with
    // different disposal methods: coalescing must give whole frames.
    convert_by_hand(f.dir.path, {"-dispose", "none", "-size", "30x20", "xc:white", "-dispose", "previous", "(",
                                 "-size", "5x5", "xc:red", "-repage", "30x20+3+4", ")", "-dispose", "background",
                                 "(", "-size", "6x4", "xc:blue", "-repage", "30x20+20+10", ")", "-loop", "0",
                                 "layers.gif"});
    snapshot before = take_snapshot(f.dir.path);
    run_result r = f.reelpack({"-g", "layers.gif", "-nocompress"});
    ASSERT_EQ(r.status, 0) << r.err;
    image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
    ASSERT_EQ(image.records.size(), 3u);
    std::vector<std::string> expected = frames_by_hand(f.dir.path, "-g", 3, "layers.gif");
    for (std::size_t i = 0; i < 3; ++i) {
        // A full canvas is 2400 bytes. Without coalescing, the red frame could come out as its
        // bare 5x5 square, which is 100 bytes.
        EXPECT_EQ(image.records[i].size(), 30u * 20u * 4u);
        EXPECT_EQ(image.records[i], expected[i]);
    }
    // Frame 2 shows the white background again where frame 1's red square
    // was, since that frame's disposal restores the previous picture.
    auto pixel = [&](int frame, int x, int y) { return image.records[frame].substr((y * 30 + x) * 4, 4); };
    // The lengths are given because red and blue contain zero bytes, at which a plain C string
    // would end. The pixel helper counts whole rows first: pixel (4, 5) starts at byte (5 * 30 +
    // 4) * 4 = 616.
    const std::string white("\xff\xff\xff\xff", 4), red("\xff\x00\x00\xff", 4), blue("\x00\x00\xff\xff", 4);
    EXPECT_EQ(pixel(0, 4, 5), white);
    EXPECT_EQ(pixel(1, 4, 5), red);
    EXPECT_EQ(pixel(2, 4, 5), white);
    EXPECT_EQ(pixel(2, 21, 11), blue);
    EXPECT_EQ(pixel(2, 0, 0), white);
    EXPECT_EQ(e2e::differences(before, take_snapshot(f.dir.path), e2e::compared::entries_of_before), "");
}

TEST(Conversion, GifRunsRefuseToOverwriteWorkingNames) {
    // Names are matched whatever their case: on a file system that ignores
    // case, the split would write frame-3.png over Frame-3.PNG.
    for (std::string taken : {"temp.gif", "frame.png", "frame-0.png", "frame-12.png", "Frame-3.PNG"}) {
        SCOPED_TRACE(taken);
        fixture f;
        // This GIF has two frames, so its split would write only frame-0.png and frame-1.png.
        // Refusing frame-12.png as well shows that the check goes by the form of the name, not by
        // the number of frames.
        make_gif(f.dir / "anim.gif", 2, 8, 8);
        write_file(f.dir / taken, "the user's own " + taken);
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({"-sg", "anim.gif"});
        EXPECT_EQ(r.status, 1);
        // Empty output means that the refusal comes before "extracting..." is printed, and the
        // empty call log below shows that no converter was started.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "reelpack: \"" + taken +
                             "\" already exists in the working directory; a GIF run would overwrite it and then delete "
                             "it, so move it away first\n");
        EXPECT_TRUE(read_call_log(f.log, "convert").empty());
        EXPECT_EQ(take_snapshot(f.dir.path), before);
    }
    // A GIF that is itself a working name is refused the same way, and names
    // that the split never writes are no obstacle.
    fixture f;
    // Here the source itself would be overwritten and deleted by its own run.
    make_gif(f.dir / "temp.gif", 1, 8, 8);
    EXPECT_EQ(f.reelpack({"-g", "temp.gif"}).status, 1);
    fixture g;
    make_gif(g.dir / "anim.gif", 1, 8, 8);
    // The split numbers its files without padding, so frame-01.png is not one of its names, and
    // frame-a.png has no number at all.
    write_file(g.dir / "frame-01.png", "x");
    write_file(g.dir / "frame-a.png", "x");
    EXPECT_EQ(g.reelpack({"-g", "anim.gif"}).status, 0);
}

// A converter that fails ends the run: status 1, the sources untouched,
// and every file of the run gone, the input of the failed step too.
TEST(Conversion, AFailedConverterStopsTheRunAndLosesNothing) {
    struct failure_case {
        std::string type, pattern;
        std::map<std::string, std::string> env;
        std::string message;
    };
    // The values in env name the output file of the step that is to fail: frame.png stops the
    // split, frame_1.rgba the second conversion, after frame_0.rgba has been made. The last case
    // needs no fake failure, as the real convert rejects the text file with its own status 1.
    const failure_case cases[] = {
        {"-sg", "anim.gif", {{"FAKE_CONVERT_FAIL", "frame.png"}}, "convert failed to split \"anim.gif\" (exit status 7)"},
        {"-sg", "anim.gif", {{"FAKE_CONVERT_SIGNAL", "frame_1.rgba"}},
         "convert failed on \"frame-1.png\" (killed by SIGKILL)"},
        {"-p", "img%d.png", {{"FAKE_CONVERT_FAIL", "frame_1.rgba"}}, "convert failed on \"img1.png\" (exit status 7)"},
        {"-p", "notimage%d.png", {}, "convert failed on \"notimage0.png\" (exit status 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fixture f;
        // Every case gets the sources of all cases, so the comparison also shows that a failed run
        // leaves files alone that it had no part in.
        make_gif(f.dir / "anim.gif", 3, 8, 8);
        for (int i = 0; i < 3; ++i) make_image(f.dir / ("img" + std::to_string(i) + ".png"), 8, 8, i);
        write_file(f.dir / "notimage0.png", "this is not a picture");
        write_file(f.dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({c.type, c.pattern}, c.env);
        EXPECT_EQ(r.status, 1);
        // The message is searched for instead of compared whole, because the converter may write
        // its own complaint to the same stream first.
        EXPECT_NE(r.err.find("reelpack: " + c.message + "\n"), std::string::npos) << r.err;
        snapshot after = take_snapshot(f.dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        // The earlier boot_animation.img is part of before, so its survival is covered by the
        // comparison above; this line covers leftovers such as frame-0.png or frame_0.rgba.
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// Raw frames left by a "-nocompress" run are the tool's own, but a later
// run with fewer frames packs only the frames that it made: the leftover
// one after them is neither packed nor changed, and one warning names it.
TEST(Conversion, LeftoverRawFramesAfterTheRunsOwnAreNotPacked) {
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "-nocompress");
        fixture f;
        for (int i = 0; i < 3; ++i) make_image(f.dir / ("img" + std::to_string(i) + ".png"), 6, 4, i);
        // This first run leaves frame_0.rgba to frame_2.rgba. Once img2.png is removed, the second
        // run finds two sources and makes two frames, which turns frame_2.rgba into the leftover.
        ASSERT_EQ(f.reelpack({"-p", "img%d.png", "-nocompress"}).status, 0);
        fs::remove(f.dir / "img2.png");
        snapshot before = take_snapshot(f.dir.path);
        std::vector<std::string> args = {"-p", "img%d.png"};
        if (!compress) args.push_back("-nocompress");
        run_result r = f.reelpack(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("frame_2"), std::string::npos) << r.out;
        // The whole error output is compared, so the leftover is named once and before the warning
        // about the frame size, which is 6 * 4 * 4 = 96 bytes.
        EXPECT_EQ(r.err, "reelpack: warning: \"frame_2.rgba\" was left by an earlier run; it is not part of this image "
                         "and stays as it is\n" +
                             odd_frames_warning(2, 2, "frame_0.rgba", "img0.png", 6 * 4 * 4));
        image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
        ASSERT_EQ(image.records.size(), 2u);
        EXPECT_EQ(image.last_frame, 1);
        snapshot after = take_snapshot(f.dir.path);
        EXPECT_EQ(after["frame_2.rgba"], before["frame_2.rgba"]);
        EXPECT_TRUE(fs::exists(f.dir / "img0.png"));
        EXPECT_TRUE(fs::exists(f.dir / "img1.png"));
        // The second run writes frame_0.rgba anew, so it counts as that run's own file: a
        // compressed run removes it although a file of that name was there before, and
        // "-nocompress" keeps it.
        EXPECT_EQ(fs::exists(f.dir / "frame_0.rgba"), !compress);
    }
}

}  // namespace

namespace {

// A bin directory whose only converter is a logging fake magick (ImageMagick
// 7's name for it), which runs the real convert, and a logging fake gzip.
struct magick_only_tools {
    // Members are initialised in the order of declaration, and log is built from bin, so bin has
    // to stay above it.
    scratch_dir dir;
    scratch_dir bin;
    fs::path log = bin / "calls.log";
    // Derives the fake magick from the text of the fake convert, so both behave alike except for
    // the name they log and the name in their failure message. If either text is not found, the
    // constructor throws, so that a change to the fake shows up here and not as a puzzling log
    // later.
    magick_only_tools() {
        write_logging_fakes(bin.path, log);
        std::string script = read_file(bin / "convert");
        const std::string logged_name = "'@%s\\n%s\\n' 'convert'";
        std::size_t at = script.find(logged_name);
        if (at == std::string::npos) throw std::runtime_error("the fake convert logs its name differently");
        script.replace(at, logged_name.size(), "'@%s\\n%s\\n' 'magick'");
        const std::string failing = "fake convert:";
        at = script.find(failing);
        if (at == std::string::npos) throw std::runtime_error("the fake convert fails differently");
        script.replace(at, failing.size(), "fake magick:");
        // The convert script must go, since the tool prefers convert wherever PATH offers one and
        // magick would then not run.
        fs::remove(bin / "convert");
        // The first line of the script is cut off because write_script is given a body without an
        // interpreter line.
        write_script(bin.path, "magick", script.substr(script.find('\n') + 1));
    }
    // PATH is replaced, not extended, so a convert installed on the system cannot be found in
    // place of the fake magick.
    run_result reelpack(std::vector<std::string> args) const {
        run_options options;
        options.replace_path = true;
        options.path_only = {bin.path};
        return run_reelpack(dir.path, std::move(args), options);
    }
};

}  // namespace

// Where ImageMagick 7 brings magick but no convert, magick runs with the
// very arguments that convert gets, and the progress lines stay the same.
TEST(Conversion, MagickRunsWhereConvertIsMissing) {
    magick_only_tools m;
    make_gif(m.dir / "anim.gif", 2, 20, 10);
    snapshot before = take_snapshot(m.dir.path);
    run_result r = m.reelpack({"-sg", "anim.gif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "extracting...\nwait ( anim.gif )\n...done\nconverting...\nconverting frame-0.png\n"
              "converting frame-1.png\n...done\ncompressing...\ncompressing frame_0.rgba\ncompressing frame_1.rgba\n"
              "...done\ncreating output file [boot_animation.img]\ncombining [boot_animation.img]...\n"
              "adding frame_0.rgba.gz\nadding frame_1.rgba.gz\n...done [boot_animation.img]\n");
    EXPECT_EQ(read_call_log(m.log, "magick"),
              (calls{{"anim.gif", "-coalesce", "-background", "black", "-alpha", "background", "frame.png"},
                     {"frame-0.png", "-resize", "960x544!", "-depth", "8", "frame_0.rgba"},
                     {"frame-1.png", "-resize", "960x544!", "-depth", "8", "frame_1.rgba"}}));
    EXPECT_TRUE(read_call_log(m.log, "convert").empty());
    EXPECT_EQ(read_call_log(m.log, "gzip").size(), 2u);
    // The frames are the ones that convert makes in a run with convert
    // itself (compared unpacked: gzip records each frame file's time).
    fixture f;
    // The second run gets a copy of the same GIF, so any difference between the frames could come
    // only from the converter used.
    fs::copy_file(m.dir / "anim.gif", f.dir / "anim.gif");
    ASSERT_EQ(f.reelpack({"-sg", "anim.gif"}).status, 0);
    image_contents with_magick = parse_image(read_file(m.dir / "boot_animation.img"));
    image_contents with_convert = parse_image(read_file(f.dir / "boot_animation.img"));
    ASSERT_TRUE(with_magick.well_formed);
    ASSERT_EQ(with_magick.records.size(), 2u);
    ASSERT_EQ(with_convert.records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(gunzip(with_magick.records[i]), gunzip(with_convert.records[i])) << "frame " << i;
    snapshot after = take_snapshot(m.dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

// A convert anywhere on PATH wins over magick, also one in a later
// directory, and a failing magick stops the run as a failing convert does.
TEST(Conversion, ConvertIsPreferredAndAFailingMagickStopsTheRun) {
    // m.dir plays two parts here: it is the working directory and also a second PATH directory,
    // which holds a fake convert with a log of its own.
    magick_only_tools m;
    write_logging_fakes(m.dir.path, m.dir / "convert-calls.log");
    make_image(m.dir / "img0.png", 8, 8, 1);
    fs::remove(m.dir / "gzip");
    // In the first order magick's directory is ahead of convert's, in the second behind it. One
    // still in each of the two runs gives the two convert calls expected below, and no magick
    // call.
    for (const auto& order : {std::vector<fs::path>{m.bin.path, m.dir.path}, std::vector<fs::path>{m.dir.path, m.bin.path}}) {
        run_options options;
        options.replace_path = true;
        options.path_only = order;
        run_result r = run_reelpack(m.dir.path, {"-p", "img%d.png", "-nocompress"}, options);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_TRUE(read_call_log(m.log, "magick").empty());
    EXPECT_EQ(read_call_log(m.dir / "convert-calls.log", "convert").size(), 2u);
    // From here on magick is the only converter. The image and the raw frame of the earlier runs
    // are removed too, so the snapshot holds nothing that the failing run could have made.
    fs::remove(m.dir / "convert");
    fs::remove(m.dir / "convert-calls.log");
    fs::remove(m.dir / "boot_animation.img");
    fs::remove(m.dir / "frame_0.rgba");
    snapshot before = take_snapshot(m.dir.path);
    run_options options;
    options.replace_path = true;
    options.path_only = {m.bin.path};
    // The fake magick still obeys the variable named for convert, because only its logged name and
    // its failure text were replaced.
    options.env["FAKE_CONVERT_FAIL"] = "frame_0";
    run_result r = run_reelpack(m.dir.path, {"-p", "img%d.png", "-nocompress"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fake magick: failing on purpose"), std::string::npos) << r.err;
    // The tool's own message goes on saying "convert" even when magick was the program that
    // failed; only the program's own output names magick.
    EXPECT_NE(r.err.find("reelpack: convert"), std::string::npos) << r.err;
    EXPECT_EQ(take_snapshot(m.dir.path), before);
}

namespace {

// A magick started in convert's place is told that it is magick: it goes
// by argv[0], and as "convert" ImageMagick 7 warns that the name is
// deprecated, or runs another of its tools. The fake is a compiled program,
// whose argv[0] is exactly what the tool gave.
TEST(Conversion, MagickStartedInConvertsPlaceSeesItsOwnName) {
    scratch_dir dir, bin;
    // A script could not serve here: for a file with an interpreter line the kernel puts the
    // script's path in place of the argv[0] that the caller gave.
    fs::copy_file(ARGV0_LOGGER_BINARY, bin / "magick");
    fs::permissions(bin / "magick", fs::perms::owner_all);
    // Both runs compress their frames and PATH holds this directory alone, so gzip has to be
    // reachable from it.
    fs::create_symlink("/usr/bin/gzip", bin / "gzip");
    const fs::path log = bin / "argv0.log";
    make_gif(dir / "anim.gif", 2, 10, 8);
    make_image(dir / "pic0.png", 10, 8, 3);
    snapshot before = take_snapshot(dir.path);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-sg", "anim.gif"}, std::vector<std::string>{"-p", "pic%d.png"}}) {
        SCOPED_TRACE(args[0]);
        // The log would otherwise still hold the names from the previous round. In the first round
        // there is no file yet, which fs::remove does not treat as an error.
        fs::remove(log);
        run_options options;
        options.replace_path = true;
        options.path_only = {bin.path};
        options.env["ARGV0_LOG"] = log.string();
        run_result r = run_reelpack(dir.path, args, options);
        ASSERT_EQ(r.status, 0) << r.err;
        // The split and two conversions, or one conversion.
        EXPECT_EQ(read_file(log), args[0] == "-sg" ? "magick\nmagick\nmagick\n" : "magick\n");
        EXPECT_EQ(parse_image(read_file(dir / "boot_animation.img")).records.size(), args[0] == "-sg" ? 2u : 1u);
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
        // The snapshot before the loop is shared by both rounds, so the image has to go for the
        // directory to match it again.
        fs::remove(dir / "boot_animation.img");
    }
}

}  // namespace
