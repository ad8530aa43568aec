/*
 * Makes real pictures and clips with ImageMagick and ffmpeg in a scratch folder, then asks what
 * reelpack would do if they were dropped on it. The first test checks dropped_file_kind alone, on
 * files whose names disagree with their content. The others check run_for_drop, which builds on
 * that kind: the command line for one file, the refusal of a file that cannot be packed, and the
 * words that are no drop or too many files.
 */
#include "sources/dropped_file.h"

#include <gtest/gtest.h>

#include "support/fixture_programs.h"
#include "support/scratch_files.h"

namespace reelpack {
namespace {

using unit_test::convert_by_hand;
using unit_test::scratch_dir;
using unit_test::write_file;
using words = std::vector<std::string>;

// Makes a clip with the real ffmpeg from its own test pattern.
void ffmpeg_by_hand(const std::filesystem::path& cwd, const words& args) {
    // The input comes first, so args holds only output options and, last, the output's name,
    // relative to cwd. 0.6 seconds at 5 frames a second gives 3 frames, enough for the animated
    // PNG to be animated.
    words all = {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x24:rate=5:duration=0.6"};
    all.insert(all.end(), args.begin(), args.end());
    unit_test::run_fixture_program("ffmpeg", all, cwd);
}

TEST(DroppedFile, IsClassedByItsContentNotItsName) {
    scratch_dir dir;
    struct kind_case {
        const char* what;
        const char* name;
        dropped_kind kind;
    };
    // Every file is given a name that says something else.
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "xc:blue", "-set", "delay", "10", "GIF:anim.png"});
    // The prefix before the colon sets the format that is written, whatever the extension says; -f
    // does the same for ffmpeg below. A GIF of one frame is still classed as a GIF, since only its
    // signature is looked at.
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "GIF:one.mp4"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "PNG:still.gif"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "JPEG:photo.webm"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "WEBP:still.avi"});
    // Two images make this an extended WebP with its animation flag set, which is what parts it
    // from the WebP still above.
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "-set", "delay", "10", "xc:blue", "WEBP:anim.jpg"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "TIFF:page.ogv"});
    ffmpeg_by_hand(dir.path, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4", "clip.gif"});
    ffmpeg_by_hand(dir.path, {"-c:v", "libvpx-vp9", "-f", "webm", "clip.png"});
    ffmpeg_by_hand(dir.path, {"-c:v", "mpeg4", "-f", "avi", "clip.jpg"});
    ffmpeg_by_hand(dir.path, {"-c:v", "libtheora", "-f", "ogg", "clip.tif"});
    ffmpeg_by_hand(dir.path, {"-c:v", "prores_ks", "-f", "mov", "clip.webp"});
    // It shares its signature with the still PNG, so only the look for an animation inside can
    // make it a clip.
    ffmpeg_by_hand(dir.path, {"-f", "apng", "moving.png"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "BMP:bitmap.mp4"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "PPM:pixmap.webm"});
    ffmpeg_by_hand(dir.path, {"-c:v", "flv", "-f", "flv", "clip.bmp"});
    ffmpeg_by_hand(dir.path, {"-c:v", "mpeg2video", "-f", "mpegts", "clip.ppm"});
    ffmpeg_by_hand(dir.path, {"-c:v", "wmv2", "-f", "asf", "clip.txt"});
    // Each packet follows a 4-byte time stamp, so the sync bytes stand at offsets 4 and 196, where
    // those of the plain MPEG-TS above stand at 0 and 188.
    ffmpeg_by_hand(dir.path, {"-c:v", "mpeg2video", "-f", "mpegts", "-mpegts_m2ts_mode", "1", "camera.jpg"});
    // No signature matches, so this file reaches the last step, where bytes that are not plain
    // text send it to convert as a still.
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "TGA:targa.mp4"});
    // An SVG is text as well, but its leading "<" keeps it from being refused as plain text.
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "SVG:drawing.mp4"});
    write_file(dir / "notes.mp4", "these are notes, not a clip\n");
    write_file(dir / "list.mp4", "#EXTM3U\n#EXTINF:1,\nclip.gif\n");
    write_file(dir / "empty.gif", "");
    write_file(dir / "text.gif", "not a picture at all\n");
    // The signature's eight bytes and nothing after them: enough to be taken for a PNG, with no
    // animation to make it a clip.
    write_file(dir / "short.png", "\x89PNG\r\n\x1a\n");
    // The last case, missing.gif, is never made: opening it fails, and the failure is turned into
    // a still so that convert can say what is wrong.
    const kind_case cases[] = {
        {"an animated GIF", "anim.png", dropped_kind::gif},
        {"a GIF of one frame", "one.mp4", dropped_kind::gif},
        {"a PNG", "still.gif", dropped_kind::still},
        {"a JPEG", "photo.webm", dropped_kind::still},
        {"a WebP still", "still.avi", dropped_kind::still},
        // ffmpeg has no reader for it; ImageMagick reads it whole.
        {"an animated WebP", "anim.jpg", dropped_kind::gif},
        {"a TIFF", "page.ogv", dropped_kind::still},
        {"an MP4", "clip.gif", dropped_kind::clip},
        {"a WebM", "clip.png", dropped_kind::clip},
        {"an AVI", "clip.jpg", dropped_kind::clip},
        {"an Ogg", "clip.tif", dropped_kind::clip},
        {"a QuickTime movie", "clip.webp", dropped_kind::clip},
        {"an animated PNG", "moving.png", dropped_kind::clip},
        {"an empty file", "empty.gif", dropped_kind::other},
        {"a text", "text.gif", dropped_kind::other},
        {"a text with a clip's name", "notes.mp4", dropped_kind::other},
        {"an HLS playlist", "list.mp4", dropped_kind::other},
        {"a BMP", "bitmap.mp4", dropped_kind::still},
        {"a PPM", "pixmap.webm", dropped_kind::still},
        {"an FLV", "clip.bmp", dropped_kind::clip},
        {"an MPEG-TS", "clip.ppm", dropped_kind::clip},
        {"an ASF", "clip.txt", dropped_kind::clip},
        {"a camcorder's M2TS", "camera.jpg", dropped_kind::clip},
        {"a TGA, which has no signature", "targa.mp4", dropped_kind::still},
        {"an SVG", "drawing.mp4", dropped_kind::still},
        {"a PNG signature alone", "short.png", dropped_kind::still},
        {"a name where nothing is", "missing.gif", dropped_kind::still},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dropped_file_kind((dir / c.name).string()), c.kind);
    }
}

// The words name the file without its folder because the run takes place in that folder, while the
// image's path is given in full.
TEST(DroppedFile, OneFileIsPackedInItsFolderFittedToTheScreen) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "xc:blue", "anim.gif"});
    // The word after -sp is a pattern for numbered frames, so a percent sign in a real name has to
    // be doubled to stand for itself.
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "100% sure.png"});
    // The PNG: prefix also keeps convert from reading the leading dash as an option.
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "PNG:-dash.png"});
    ffmpeg_by_hand(dir.path, {"-c:v", "libvpx-vp9", "clip.webm"});
    // The separator at the end belongs to the expected value: run_for_drop cuts the name just
    // after its last separator.
    const std::string folder = dir.path.string() + "/";
    struct drop_case {
        const char* what;
        std::string word;
        words run;
    };
    const drop_case cases[] = {
        {"a GIF", folder + "anim.gif", {"-sg", "anim.gif", "-fit"}},
        {"a picture, its name a pattern of itself", folder + "100% sure.png", {"-sp", "100%% sure.png", "-fit"}},
        {"a name that starts like a flag", folder + "-dash.png", {"-sp", "./-dash.png", "-fit"}},
        {"a clip", folder + "clip.webm", {"-sv", "clip.webm", "-fit"}},
    };
    for (const drop_case& c : cases) {
        SCOPED_TRACE(c.what);
        dropped_run drop = run_for_drop({c.word});
        EXPECT_TRUE(drop.dropped);
        EXPECT_EQ(drop.folder, folder);
        EXPECT_EQ(drop.words, c.run);
        // Spells out the image's file name, so a change of image_file_name fails here.
        EXPECT_EQ(drop.image, folder + "boot_animation.img");
        EXPECT_EQ(drop.refusal, "");
    }
}

// A file that is no picture, GIF or clip is refused before any program
// starts, whatever its name says; an animated WebP is packed as a GIF is.
TEST(DroppedFile, WhatIsNoPictureGifOrClipIsRefused) {
    scratch_dir dir;
    write_file(dir / "notes.mp4", "these are notes, not a clip\n");
    // Here the name is honest, and the playlist is refused all the same, because its content is
    // plain text.
    write_file(dir / "list.m3u8", "#EXTM3U\n#EXTINF:1,\n/somewhere/else.mp4\n");
    write_file(dir / "empty.png", "");
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "-set", "delay", "10", "xc:blue", "WEBP:anim.webp"});
    const std::string folder = dir.path.string() + "/";
    for (const char* name : {"notes.mp4", "list.m3u8", "empty.png"}) {
        SCOPED_TRACE(name);
        dropped_run drop = run_for_drop({folder + name});
        // A refused file still counts as a drop; if dropped were false, the word would run as an
        // ordinary command line.
        EXPECT_TRUE(drop.dropped);
        // The refusal quotes the full name as it was dropped, not the bare name that a packed
        // file's words use.
        EXPECT_EQ(drop.refusal, "\"" + folder + name +
                                    "\" is no picture, GIF or clip that reelpack packs (its content says so, whatever "
                                    "its name)");
        EXPECT_TRUE(drop.words.empty());
    }
    dropped_run webp = run_for_drop({folder + "anim.webp"});
    EXPECT_EQ(webp.refusal, "");
    EXPECT_EQ(webp.words, (words{"-sg", "anim.webp", "-fit"}));
}

// Several words count as a drop only when every one is a full name of something that exists; a
// single word must name a regular file.
TEST(DroppedFile, SeveralFilesAreRefusedAndOtherWordsRunAsTheyStand) {
    scratch_dir dir;
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "a.png"});
    convert_by_hand(dir.path, {"-size", "8x6", "xc:red", "b.png"});
    const std::string a = (dir / "a.png").string();
    const std::string b = (dir / "b.png").string();

    dropped_run several = run_for_drop({a, b});
    EXPECT_TRUE(several.dropped);
    // The 2 is the number of words given, and %d stands in the message as it is, as an example of
    // a pattern to type.
    EXPECT_EQ(several.refusal,
              "2 files were dropped, and one image holds one animation: drop one GIF, one clip or one picture, or pack a "
              "numbered series from the command line (reelpack -sp frame_%d.png)");
    EXPECT_TRUE(several.words.empty());

    // One word that fails the test is enough to leave the whole line alone: in the last case a
    // exists, but -sp is no full name. The folder exists too, yet as a single word it is not a
    // regular file.
    const words as_they_stand[] = {
        {},                                   // a double-click
        {dir.path.string()},                  // a folder
        {(dir / "missing.png").string()},     // nothing there
        {"-sg"},                              // a word that names no file
        {a, (dir / "missing.png").string()},  // not all of them files
        {"a.png", "b.png"},                   // names that Explorer never gives
        {"-sp", a},
    };
    for (const words& w : as_they_stand) {
        dropped_run drop = run_for_drop(w);
        // The double-click case has no first word to print, so w[0] is read only when there is
        // one.
        EXPECT_FALSE(drop.dropped) << (w.empty() ? "" : w[0]);
        EXPECT_EQ(drop.refusal, "");
        EXPECT_TRUE(drop.words.empty());
    }
}

}  // namespace
}  // namespace reelpack
