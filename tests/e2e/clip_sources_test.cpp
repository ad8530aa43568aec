// End-to-end with the real ffprobe and ffmpeg: a video run reads the one
// file that it names (a playlist, a concat script or a name that ffmpeg
// would take for a numbered series gives no other file's frames); a
// variable-rate clip's frames are counted before the free space refuses
// it; sides past 65535 decode, and a scaling that ffmpeg refuses is refused
// before any frame is written; a start past the last frame says so.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

// A run that is refused: status 1, one error line (and the hint, when one
// is given), out on standard output (by default nothing after
// "extracting..."), and the directory as it was.
void expect_refused(const fs::path& dir, const words& args, const std::string& message, const std::string& hint = "",
                    const std::string& out = "extracting...\n") {
    snapshot before = take_snapshot(dir);
    run_result r = run_reelpack(dir, args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1) << r.err;
    fault::expect_one_error_line(r.err, message, hint);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(differences(before, take_snapshot(dir)), "");
}

const words passthrough = {"-fps_mode", "passthrough"};

TEST(ClipSources, ASourceThatNamesOtherFilesIsRefused) {
    video::require_ffmpeg();
    scratch_dir clips;
    video::make_clip(clips / "secret.mp4", "testsrc2=size=32x24:rate=10:duration=0.5",
                     {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    video::make_clip(clips / "other.mp4", "color=c=red:size=32x24:rate=10:duration=0.3",
                     {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    scratch_dir dir;
    fs::create_directory(dir / "private");
    fs::copy_file(clips / "secret.mp4", dir / "private" / "secret.mp4");
    const std::string secret = (dir / "private" / "secret.mp4").string();
    write_file(dir / "clip.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\n" + secret + "\n#EXT-X-ENDLIST\n");
    write_file(dir / "bom.mkv", "\xef\xbb\xbf#EXTM3U\n#EXTINF:0.5,\nprivate/secret.mp4\n");
    write_file(dir / "script.mp4", "ffconcat version 1.0\nfile private/secret.mp4\n");
    write_file(dir / "boot_animation.img", "an earlier image");
    // A name that ffmpeg's image2 reader would take for a0.png, a1.png, ...
    write_file(dir / "a%d.png", "a text, which is no series");
    for (const char* name : {"a0.png", "a1.png", "a2.png", "a3.png"}) make_image(dir / name, 32, 24, name[1]);
    convert_by_hand(dir.path, {"-size", "32x24", "xc:red", "PNG:still.mp4"});
    convert_by_hand(dir.path, {"-size", "32x24", "xc:red", "JPEG:photo.webm"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "-set", "delay", "10", "xc:blue", "WEBP:moving.webm"});
    video::make_clip(dir / "sound.wav", "sine=duration=0.2", {});
    struct refusal_case {
        words args;
        std::string message, hint;
    };
    const refusal_case cases[] = {
        {{"-sv", "clip.mp4"}, "\"clip.mp4\" is an HLS playlist, which names other files; the source of a video run must be one clip", ""},
        {{"-v", "bom.mkv"}, "\"bom.mkv\" is an HLS playlist, which names other files; the source of a video run must be one clip", ""},
        {{"-lv", "script.mp4"}, "\"script.mp4\" is an ffconcat script, which names other files; the source of a video run must be one clip", ""},
        {{"-v", "a%%d.png"}, "ffprobe cannot read \"a%d.png\" as a video (exit status 1)",
         "the video input types take a clip that ffmpeg reads"},
        {{"-sv", "still.mp4"}, "\"still.mp4\" is a PNG still picture, not a clip; -sp packs a picture", ""},
        {{"-sv", "photo.webm"}, "\"photo.webm\" is a JPEG still picture, not a clip; -sp packs a picture", ""},
        {{"-sv", "moving.webm"},
         "\"moving.webm\" is an animated WebP, which ffmpeg cannot read; -sg reads it as it reads a GIF", ""},
        {{"-sv", "sound.wav"}, "\"sound.wav\" holds no video stream", ""},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        expect_refused(dir.path, c.args, c.message, c.hint);
    }

    // A clip whose name holds "%d" is that one file, not b0.mp4 and on.
    scratch_dir named;
    fs::copy_file(clips / "secret.mp4", named / "b%d.mp4");
    fs::copy_file(clips / "other.mp4", named / "b0.mp4");
    fs::copy_file(clips / "other.mp4", named / "b1.mp4");
    snapshot before = take_snapshot(named.path);
    run_result r = run_reelpack(named.path, {"-v", "b%%d.mp4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differences(before, take_snapshot(named.path), compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, take_snapshot(named.path)), words{"boot_animation.img"});
    std::vector<std::string> frames = video::image_frames(named / "boot_animation.img");
    EXPECT_EQ(frames.size(), 5u);
    EXPECT_TRUE(frames == video::frames_by_hand(named / "b%d.mp4", {}, passthrough));
}

// A variable-rate WebM of 20 frames that states a rate of 25 over 3.84 s:
// the estimate, 96 frames of 2 MB, does not fit in the disk's 64 MB, the
// count does, and the run packs every frame. When the count does not fit
// either, the refusal gives it; within a window it is an estimate and says so.
TEST(ClipSources, AVariableRateClipIsCountedBeforeItIsRefused) {
    video::require_ffmpeg();
    scratch_dir clips;
    video::make_clip(clips / "screen.webm", "testsrc2=size=320x240:rate=25:duration=4,select='not(mod(n\\,5))'",
                     {"-fps_mode", "vfr", "-c:v", "libvpx-vp9", "-b:v", "200k"});
    ASSERT_EQ(video::decoded_frame_count(clips / "screen.webm"), 20);
    struct space_case {
        const char* what;
        words args;
        std::uint64_t keep_free;
        std::string message;  // empty: the run packs every frame
    };
    const space_case cases[] = {
        {"the count fits", {"-sv", "screen.webm"}, 60u << 20, ""},
        {"the count does not fit", {"-sv", "screen.webm"}, 12u << 20,
         "\"screen.webm\" gives 20 raw frames of 2088960 bytes, 42 MB, but the working directory has "},
        {"within a window", {"-sv", "screen.webm", "-duration=3"}, 12u << 20,
         "\"screen.webm\" gives about 20 raw frames (an estimate from its length and frame rate) of 2088960 bytes, "
         "42 MB, but the working directory has "},
    };
    for (const space_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir outer;
        const fs::path dir = outer / "disk";
        fault::small_tmpfs disk(dir, 64u << 20);
        ASSERT_TRUE(disk.mounted()) << disk.why_not();
        fs::copy_file(clips / "screen.webm", dir / "screen.webm");
        fault::fill_file_system(dir / "filler", c.keep_free);
        if (!c.message.empty()) {
            expect_refused(dir, c.args, c.message, "-fps=N, -start=T and -duration=T make fewer frames");
            continue;
        }
        snapshot before = take_snapshot(dir);
        run_result r = run_reelpack(dir, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(differences(before, take_snapshot(dir), compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, take_snapshot(dir)), words{"boot_animation.img"});
        std::vector<std::string> frames = video::image_frames(dir / "boot_animation.img");
        EXPECT_EQ(frames.size(), 20u);
        EXPECT_TRUE(frames == video::frames_by_hand(dir / "screen.webm", {}, {"-vf", "scale=960:544", "-fps_mode",
                                                                             "passthrough"}));
    }
}

// A clip's sides are ffmpeg's to limit: -v packs a 70000x8 clip, and -fit
// scales it; a stretch or crop that ffmpeg's scaler refuses is refused
// before any frame is written, with the size.
TEST(ClipSources, SidesPast65535DecodeAndARefusedScalingIsNamed) {
    video::require_ffmpeg();
    scratch_dir clips;
    for (const char* size : {"70000x8", "61000x8", "8x30000"})
        video::make_clip(clips / (std::string(size) + ".mkv"), std::string("testsrc2=size=") + size + ":rate=5:duration=0.4",
                         {"-c:v", "ffv1"});
    struct side_case {
        words args;
        std::string message;  // empty: packed
        std::size_t frame_bytes = 0;
    };
    const std::string hint = "-fit keeps a clip's shape, which scales it less; -v packs it at its own size";
    const side_case cases[] = {
        {{"-v", "70000x8.mkv"}, "", 70000u * 8 * 4},
        {{"-sv", "70000x8.mkv", "-fit"}, "", 960u * 544 * 4},
        {{"-sv", "70000x8.mkv"}, "\"70000x8.mkv\" is 70000x8, which ffmpeg's scaler cannot bring to 960x544"},
        {{"-lv", "61000x8.mkv"}, "\"61000x8.mkv\" is 61000x8, which ffmpeg's scaler cannot bring to 960x128"},
        {{"-lv", "8x30000.mkv"}, "\"8x30000.mkv\" is 8x30000, which ffmpeg's scaler cannot bring to 960x128"},
        {{"-sv", "8x30000.mkv", "-crop"}, "\"8x30000.mkv\" is 8x30000, which ffmpeg's scaler cannot bring to 960x544"},
    };
    for (const side_case& c : cases) {
        std::string label;
        for (const auto& w : c.args) label += " " + w;
        SCOPED_TRACE(label);
        scratch_dir dir;
        fs::copy_file(clips / c.args[1], dir / c.args[1]);
        write_file(dir / "boot_animation.img", "an earlier image");
        if (!c.message.empty()) {
            expect_refused(dir.path, c.args, c.message, hint);
            continue;
        }
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(differences(before, take_snapshot(dir.path)), "changed: boot_animation.img\n");
        std::vector<std::string> frames = video::image_frames(dir / "boot_animation.img");
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].size(), c.frame_bytes);
        words after = c.args[0] == "-v" ? passthrough : words{"-vf", "scale=iw*sar:ih,setsar=1,scale=960:544:"
                                                                      "force_original_aspect_ratio=decrease,format=rgba,"
                                                                      "pad=960:544:(ow-iw)/2:(oh-ih)/2:color=black",
                                                                      "-fps_mode", "passthrough"};
        EXPECT_TRUE(frames == video::frames_by_hand(dir / c.args[1], {}, after));
    }
}

// A 2.0 s clip at 25 frames a second, whose last frame starts at 1.96 s: a
// start between the two is past the last frame, one after the end past the
// end.
TEST(ClipSources, AStartPastTheLastFrameSaysWhereThatFrameIs) {
    video::require_ffmpeg();
    scratch_dir dir;
    video::make_clip(dir / "two.mp4", "testsrc2=size=32x24:rate=25:duration=2", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    video::make_clip(dir / "two.webm", "testsrc2=size=32x24:rate=25:duration=2", {"-c:v", "libvpx-vp9"});
    write_file(dir / "boot_animation.img", "an earlier image");
    for (const char* clip : {"two.mp4", "two.webm"}) {
        SCOPED_TRACE(clip);
        const std::string out = "extracting...\nwait ( " + std::string(clip) + " )\n";
        expect_refused(dir.path, {"-sv", clip, "-start=1.99"}, "-start=1.99 is past the clip's last frame (1.96 s)", "",
                       out);
        expect_refused(dir.path, {"-v", clip, "-start=0:01.970"},
                       "-start=0:01.970 is past the clip's last frame (1.96 s)", "", out);
        expect_refused(dir.path, {"-v", clip, "-start=2.5"}, "-start=2.5 is past the clip's end (2.0 s)", "", out);
    }
}

}  // namespace
