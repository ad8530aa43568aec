// End-to-end with the real ffprobe, ffmpeg and gzip, on clips that the
// tests make: each record equals the frame that the documented ffmpeg
// command gives when run by hand, colours and transparency survive, -fit
// bars are black and keep the shape of anamorphic clips, -pixelart gives
// the nearest pixels exactly, -fps and the window give the frames that they
// should, and what is no video is refused with the directory as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

// Runs reelpack on clip (made in dir) and returns the image's frames,
// checking that the run succeeded and left the user's files as they were.
std::vector<std::string> pack(const fs::path& dir, const words& args, std::string* err = nullptr) {
    snapshot before = take_snapshot(dir);
    run_result r = run_reelpack(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (err) *err = r.err;
    snapshot after = take_snapshot(dir);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    // A -nocompress run leaves its raw frames, which the image holds.
    const bool raw = std::find(args.begin(), args.end(), "-nocompress") != args.end();
    words made;
    for (const std::string& name : new_entries(before, after))
        if (!raw || name.compare(0, 6, "frame_") != 0) made.push_back(name);
    EXPECT_EQ(made, words{"boot_animation.img"});
    if (r.status != 0) return {};
    return video::image_frames(dir / "boot_animation.img");
}

const words passthrough = {"-fps_mode", "passthrough"};

words with(words a, const words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using video::crop_544;
using video::fit_128;
using video::fit_544;

// Each clip packed gives exactly the frames of the documented command run
// by hand.
TEST(VideoClips, EachRecordIsTheFrameOfTheDocumentedCommand) {
    video::require_ffmpeg();
    struct clip_case {
        std::string name;
        std::string source;  // lavfi
        words encoding;
        words args;          // after the clip
        std::string type;
        words before, after;  // of the documented command
        std::size_t frames;
        std::size_t frame_bytes;
    };
    const words h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    const clip_case cases[] = {
        {"testsrc.mp4", "testsrc2=size=640x480:rate=30:duration=0.2", h264, {}, "-sv", {},
         with({"-vf", "scale=960:544"}, passthrough), 6, 960 * 544 * 4},
        {"full_hd.mp4", "testsrc2=size=1920x1080:rate=30:duration=0.1", h264, {"-fit"}, "-lv", {},
         with({"-vf", fit_128}, passthrough), 3, 960 * 128 * 4},
        {"own.mp4", "testsrc2=size=320x240:rate=25:duration=0.2", h264, {}, "-v", {}, passthrough, 5, 320 * 240 * 4},
        {"four_three.mp4", "testsrc2=size=640x480:rate=10:duration=0.3", h264, {"-fit"}, "-sv", {},
         with({"-vf", fit_544}, passthrough), 3, 960 * 544 * 4},
        {"wide.mkv", "testsrc2=size=840x360:rate=10:duration=0.3", {"-c:v", "libvpx-vp9", "-b:v", "200k"}, {"-crop"},
         "-sv", {}, with({"-vf", crop_544}, passthrough), 3, 960 * 544 * 4},
        {"theora.ogv", "testsrc2=size=320x240:rate=10:duration=0.3", {"-c:v", "libtheora"}, {"-fps=5", "-pixelart"},
         "-sv", {}, {"-vf", "fps=5:round=up,scale=960:544:flags=neighbor"}, 2, 960 * 544 * 4},
        {"mjpeg.avi", "testsrc2=size=320x240:rate=10:duration=0.3", {"-c:v", "mjpeg", "-q:v", "3"},
         {"-start=0.1", "-duration=0.1"}, "-sv", {"-ss", "0.1", "-t", "0.1"},
         with({"-vf", "scale=960:544"}, passthrough), 1, 960 * 544 * 4},
        {"one_frame.mov", "testsrc2=size=320x240:rate=10:duration=0.1", h264, {"-crop"}, "-sv", {},
         with({"-vf", crop_544}, passthrough), 1, 960 * 544 * 4},
        // Frames at uneven times: each decoded frame is one frame, once.
        {"variable.mkv",
         "testsrc2=size=320x240:rate=10:duration=1,settb=1/1000,setpts='if(lt(N,5),N*100,500+(N-5)*33)'",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-fps_mode", "vfr"}, {}, "-sv", {},
         with({"-vf", "scale=960:544"}, passthrough), 10, 960 * 544 * 4},
        {"full_chroma.mp4", "testsrc2=size=320x240:rate=10:duration=0.3", {"-c:v", "libx264", "-pix_fmt", "yuv444p"},
         {"-fit"}, "-sv", {}, with({"-vf", fit_544}, passthrough), 3, 960 * 544 * 4},
        {"full_range.avi", "testsrc2=size=320x240:rate=10:duration=0.3", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"},
         {}, "-lv", {}, with({"-vf", "scale=960:128"}, passthrough), 3, 960 * 128 * 4},
    };
    for (const clip_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        video::make_clip(dir / c.name, c.source, c.encoding);
        words args = {c.type, c.name};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> packed = pack(dir.path, args);
        std::vector<std::string> by_hand = video::frames_by_hand(dir / c.name, c.before, c.after);
        EXPECT_EQ(packed.size(), c.frames);
        EXPECT_EQ(by_hand.size(), c.frames);
        for (const std::string& f : packed) EXPECT_EQ(f.size(), c.frame_bytes);
        EXPECT_TRUE(packed == by_hand);
    }
}

// Solid colours made from RGB come out within 3 of their values in every
// channel, opaque; -fit's bars are black and opaque.
TEST(VideoClips, SolidColoursAndBlackBars) {
    video::require_ffmpeg();
    struct colour {
        int r, g, b;
    };
    for (colour c : {colour{255, 0, 0}, colour{0, 255, 0}, colour{0, 0, 255}, colour{51, 102, 204},
                     colour{255, 255, 255}, colour{16, 16, 16}, colour{200, 150, 30}}) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02x%02x%02x", c.r, c.g, c.b);
        SCOPED_TRACE(hex);
        scratch_dir dir;
        // 4:3 content: -fit leaves bars at the left and right.
        video::make_clip(dir / "solid.mp4", std::string("color=c=") + hex + ":size=320x240:rate=10:duration=0.2,format=rgb24",
                         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "1"});
        std::vector<std::string> frames = pack(dir.path, {"-sv", "solid.mp4", "-fit"});
        ASSERT_EQ(frames.size(), 2u);
        const std::string& f = frames[0];
        ASSERT_EQ(f.size(), 960u * 544u * 4u);
        int worst = 0;
        int bars = 0;
        for (std::size_t y = 0; y < 544; ++y) {
            for (std::size_t x = 0; x < 960; ++x) {
                video::rgba p = video::pixel(f, y * 960 + x);
                // 544 * 4 / 3 = 725.3: the picture covers the middle 725 columns.
                const bool bar = x < 116 || x >= 844;
                const bool picture = x >= 119 && x < 841;
                if (bar) {
                    bars += p.r == 0 && p.g == 0 && p.b == 0 && p.a == 255;
                } else if (picture) {
                    worst = std::max({worst, std::abs(p.r - c.r), std::abs(p.g - c.g), std::abs(p.b - c.b)});
                    EXPECT_EQ(p.a, 255);
                }
            }
        }
        EXPECT_LE(worst, 3);
        EXPECT_EQ(bars, 544 * (116 + 116));
    }
}

// A clip with wide pixels keeps its shape: 720x576 at 4:3 pixels shows as
// 960x576, so -fit gives a picture of 907x544 between bars of 26 or 27.
TEST(VideoClips, AnamorphicClipsKeepTheirShape) {
    video::require_ffmpeg();
    scratch_dir dir;
    video::make_clip(dir / "dvd.mp4", "color=c=white:size=720x576:rate=10:duration=0.2,setsar=4/3",
                     {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    std::vector<std::string> frames = pack(dir.path, {"-sv", "dvd.mp4", "-fit"});
    ASSERT_EQ(frames.size(), 2u);
    int first_bright = -1, last_bright = -1;
    for (int x = 0; x < 960; ++x) {
        video::rgba p = video::pixel(frames[0], 272 * 960 + static_cast<std::size_t>(x));
        if (p.r > 128) {
            if (first_bright < 0) first_bright = x;
            last_bright = x;
        }
    }
    // Without the pixels' shape the picture would be 680 wide, from 140.
    EXPECT_NEAR(first_bright, 26, 2);
    EXPECT_NEAR(last_bright, 933, 2);
    EXPECT_TRUE(frames == video::frames_by_hand(dir / "dvd.mp4", {}, with({"-vf", fit_544}, passthrough)));
}

// Transparency survives a WebM with alpha, exactly: 0, 128 and 255.
TEST(VideoClips, AlphaSurvivesAWebmWithAlpha) {
    video::require_ffmpeg();
    for (int alpha : {0, 128, 255}) {
        SCOPED_TRACE(alpha);
        scratch_dir dir;
        char source[96];
        std::snprintf(source, sizeof source, "color=0x20c040%02x:size=64x48:rate=10:duration=0.2,format=yuva420p", alpha);
        video::make_clip(dir / "alpha.webm", source, {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "10"});
        std::vector<std::string> frames = pack(dir.path, {"-v", "alpha.webm"});
        ASSERT_EQ(frames.size(), 2u);
        ASSERT_EQ(frames[0].size(), 64u * 48u * 4u);
        for (std::size_t i = 0; i < 64 * 48; ++i) ASSERT_EQ(video::pixel(frames[0], i).a, alpha) << "pixel " << i;
        EXPECT_TRUE(frames == video::frames_by_hand(dir / "alpha.webm", {"-c:v", "libvpx-vp9"}, passthrough));
    }
}

// -pixelart gives exactly the nearest source pixels of a lossless clip:
// 96x68 to 960x544 makes each pixel a block of 10x8.
TEST(VideoClips, PixelartGivesTheNearestPixelsExactly) {
    video::require_ffmpeg();
    scratch_dir dir;
    video::make_clip(dir / "pixels.mkv", "testsrc2=size=96x68:rate=10:duration=0.2", {"-c:v", "ffv1", "-pix_fmt", "bgra"});
    std::vector<std::string> source = video::frames_by_hand(dir / "pixels.mkv", {}, passthrough);
    std::vector<std::string> frames = pack(dir.path, {"-sv", "pixels.mkv", "-pixelart", "-nocompress"});
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(source.size(), 2u);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        int wrong = 0;
        for (std::size_t y = 0; y < 544; ++y)
            for (std::size_t x = 0; x < 960; ++x)
                wrong += frames[n].compare(4 * (y * 960 + x), 4, source[n], 4 * ((y / 8) * 96 + x / 10), 4) != 0;
        EXPECT_EQ(wrong, 0) << "frame " << n;
    }
}

// A clip whose rotation says 90 comes out upright, its sides swapped.
TEST(VideoClips, RotatedClipsComeOutUpright) {
    video::require_ffmpeg();
    scratch_dir dir;
    video::make_clip(dir / "plain.mp4", "testsrc2=size=320x240:rate=10:duration=0.2", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    video::ffmpeg_by_hand(dir.path, {"-nostdin", "-loglevel", "error", "-i", "plain.mp4", "-c", "copy", "-metadata:s:v",
                                     "rotate=90", "phone.mp4"});
    fs::remove(dir / "plain.mp4");
    std::vector<std::string> frames = pack(dir.path, {"-v", "phone.mp4"});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 240u * 320u * 4u);
    EXPECT_TRUE(frames == video::frames_by_hand(dir / "phone.mp4", {}, passthrough));
}

// A 4 s clip at 30 frames a second: -fps=10 gives 40 frames, the window of
// 2 s from 1 s 60, both 20.
TEST(VideoClips, RateAndWindowGiveTheirFrameCounts) {
    video::require_ffmpeg();
    scratch_dir clips;
    video::make_clip(clips / "four.mp4", "testsrc2=size=64x48:rate=30:duration=4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    video::make_clip(clips / "four.webm", "testsrc2=size=64x48:rate=30:duration=4", {"-c:v", "libvpx-vp9", "-b:v", "100k"});
    struct count_case {
        words flags;
        std::size_t frames;
        words before, after;
    };
    const count_case cases[] = {
        {{}, 120, {}, passthrough},
        {{"-fps=10"}, 40, {}, {"-vf", "fps=10:round=up"}},
        {{"-start=1", "-duration=2"}, 60, {"-ss", "1", "-t", "2"}, passthrough},
        {{"-start=0:01", "-duration=2", "-fps=10"}, 20, {"-ss", "0:01", "-t", "2"}, {"-vf", "fps=10:round=up"}},
        // Nine fraction digits, as many as a time takes, reach ffmpeg as typed.
        {{"-start=1.000000001", "-duration=1.999999999"}, 60, {"-ss", "1.000000001", "-t", "1.999999999"}, passthrough},
    };
    for (const char* clip : {"four.mp4", "four.webm"}) {
        for (const count_case& c : cases) {
            std::string label = clip;
            for (const auto& w : c.flags) label += " " + w;
            SCOPED_TRACE(label);
            scratch_dir dir;
            fs::copy_file(clips / clip, dir / clip);
            words args = {"-v", clip, "-nocompress"};
            args.insert(args.end(), c.flags.begin(), c.flags.end());
            std::vector<std::string> frames = pack(dir.path, args);
            EXPECT_EQ(frames.size(), c.frames);
            EXPECT_TRUE(frames == video::frames_by_hand(dir / clip, c.before, c.after));
        }
    }
    // Past the end no frame comes: the run says why.
    scratch_dir dir;
    fs::copy_file(clips / "four.mp4", dir / "four.mp4");
    snapshot before = take_snapshot(dir.path);
    run_result r = run_reelpack(dir.path, {"-sv", "four.mp4", "-start=10"});
    EXPECT_EQ(r.status, 1);
    fault::expect_one_error_line(r.err, "-start=10 is past the clip's end (4.0 s)");
    EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
}

// What is no video, or no readable one, is refused before anything is
// written.
TEST(VideoClips, WhatIsNoVideoIsRefused) {
    video::require_ffmpeg();
    scratch_dir clips;
    video::make_clip(clips / "complete.mp4", "testsrc2=size=320x240:rate=30:duration=1", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    video::make_clip(clips / "sound.wav", "sine=duration=0.2", {});
    struct refusal_case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string message;
    };
    const refusal_case cases[] = {
        {"sound.wav", [&](const fs::path& p) { fs::copy_file(clips / "sound.wav", p); },
         "\"sound.wav\" holds no video stream"},
        {"notes.mp4", [](const fs::path& p) { write_file(p, "these are notes, not a clip\n"); },
         "ffprobe cannot read \"notes.mp4\" as a video (exit status 1)"},
        // The start of an MP4 whose index (the moov atom, written last) is missing.
        {"cut.mp4", [&](const fs::path& p) { write_file(p, read_file(clips / "complete.mp4").substr(0, 20000)); },
         "ffprobe cannot read \"cut.mp4\" as a video (exit status 1)"},
        {"empty.mkv", [](const fs::path& p) { write_file(p, ""); },
         "ffprobe cannot read \"empty.mkv\" as a video (exit status 1)"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        c.make(dir / c.name);
        write_file(dir / "boot_animation.img", "an earlier image");
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {"-sv", c.name});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("reelpack: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "extracting...\n");
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    }
}

}  // namespace

namespace {

// The raw frames get the clip's time before gzip stores it: the same clip
// gives the same bytes, one frame at a time or with -parallel.
TEST(VideoClips, TheSameClipGivesTheSameBytes) {
    video::require_ffmpeg();
    scratch_dir dir;
    video::make_clip(dir / "clip.mp4", "testsrc2=size=320x240:rate=10:duration=0.5", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    std::vector<std::string> images;
    for (const words& args : {words{"-sv", "clip.mp4"}, words{"-sv", "clip.mp4", "-parallel"}}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // another second for any time that leaks in
        pack(dir.path, args);
        images.push_back(read_file(dir / "boot_animation.img"));
        EXPECT_EQ(video::image_frames(dir / "boot_animation.img").size(), 5u);
        fs::remove(dir / "boot_animation.img");
    }
    EXPECT_EQ(images[0], images[1]);
}

}  // namespace

namespace {

// A clip dated at or before 1970, or after 2106, still packs: gzip stores
// 1 or 2^32 - 1 instead of failing on the time.
TEST(VideoClips, ClipsOfAnyDatePack) {
    video::require_ffmpeg();
    scratch_dir clips;
    video::make_clip(clips / "clip.mp4", "testsrc2=size=64x48:rate=10:duration=0.2", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    struct date_case {
        long long seconds;
        std::uint32_t stored;
    };
    for (date_case c : {date_case{0, 1}, date_case{-86400, 1}, date_case{5000000000LL, 4294967295u},
                        date_case{1000000000, 1000000000}}) {
        SCOPED_TRACE(c.seconds);
        scratch_dir dir;
        fs::copy_file(clips / "clip.mp4", dir / "clip.mp4");
        run_options options;
        options.cwd = dir.path;
        std::string date = std::to_string(c.seconds);
        date.insert(date.begin(), '@');
        run_result touched = run("/usr/bin/touch", {"/usr/bin/touch", "-d", date, "clip.mp4"}, options);
        ASSERT_EQ(touched.status, 0) << touched.err;
        pack(dir.path, {"-v", "clip.mp4"});
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        ASSERT_EQ(image.records.size(), 2u);
        for (const std::string& record : image.records) {
            ASSERT_GE(record.size(), 8u);
            std::uint32_t stored = 0;
            for (int i = 3; i >= 0; --i) stored = stored << 8 | static_cast<unsigned char>(record[4 + static_cast<std::size_t>(i)]);
            EXPECT_EQ(stored, c.stored);
        }
    }
}

}  // namespace
