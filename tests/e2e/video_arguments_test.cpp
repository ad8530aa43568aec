// End-to-end with logging fakes of ffprobe and ffmpeg: the whole argument
// vectors of a video run for each input type and flag, with hostile clip
// names; the refusals before ffmpeg starts; and the failures of ffmpeg,
// after which nothing of the run remains.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

// A directory for the user's files and a bin with logging fakes of all four
// programs first on PATH.
struct video_tools {
    // The user's files live here and the run works here. The snapshots are taken of this directory
    // alone, so anything put in bin stays out of the comparisons.
    scratch_dir dir;
    scratch_dir bin;
    // The initializer reads bin, and members are initialized in the order of their declaration, so
    // log has to stay below bin. The log lies in bin so that a call written to it does not show up
    // as a change to dir.
    fs::path log = bin / "calls.log";
    // Both writers get the same log path, so calls() can read the vectors of any of the four
    // programs from one file.
    video_tools() {
        write_logging_fakes(bin.path, log);
        video::write_video_fakes(bin.path, log);
    }
    // Runs reelpack in dir with bin put in front of PATH. The variables in env are how a test
    // steers the fakes, such as FAKE_FFMPEG_BYTES for the size of each frame.
    run_result reelpack(words args, std::map<std::string, std::string> env = {}) const {
        run_options options;
        options.path_prefix = {bin.path};
        options.env = std::move(env);
        return run_reelpack(dir.path, std::move(args), options);
    }
    // Gives one vector of words for each logged run of program. Comparing the result with a list
    // of one vector therefore checks both the words and that the program ran once.
    std::vector<words> calls(const std::string& program) const { return read_call_log(log, program); }
};

// The demuxers that the programs may use, spelled out as the man page has them.
const std::string clip_formats = "mov,matroska,avi,ogg,flv,asf,mpegts,gif,apng";

// The expected ffprobe vector. The clip comes last and with its prefix: -x.mp4 is expected as
// file:-x.mp4, which does not begin with a dash and so cannot be read as an option.
const words probe_words(const std::string& clip) {
    // The value of -show_entries is three adjacent literals that the compiler joins into one word.
    // A comma between them would make three words of it, and the comparison with the log would
    // fail.
    return {"-v", "error", "-of", "json", "-select_streams", "v:0", "-show_entries",
            "stream=codec_name,width,height,sample_aspect_ratio,avg_frame_rate,nb_frames:stream_tags=alpha_mode,"
            "rotate:stream_side_data=rotation:format=duration",
            "-protocol_whitelist", "file", "-format_whitelist", clip_formats, "file:" + clip};
}

// ffmpeg's vector: the fixed head, the words before the input, the input,
// the words after it, and the fixed output.
words decode_words(const words& before, const std::string& clip, const words& after) {
    // With -n ffmpeg does not overwrite an existing file, and -progress pipe:1 puts its reports on
    // standard output, apart from the errors on standard error.
    words all = {"-nostdin", "-n", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1"};
    // ffmpeg applies an option to the next file named, so these words have to stand before -i.
    // There -ss and -t cut the input and -c:v picks the decoder; after the input the same words
    // would act on the output.
    all.insert(all.end(), before.begin(), before.end());
    // The two whitelists are input options too and must precede -i. The map 0:v:0 takes the first
    // video stream, the one that probe_words selects with v:0.
    all.insert(all.end(), {"-protocol_whitelist", "file", "-format_whitelist", clip_formats, "-i", "file:" + clip,
                           "-map", "0:v:0", "-sws_flags",
                           "bicubic+accurate_rnd+full_chroma_int"});
    // The filter and the frame rate mode belong to the output, so they go after the input and
    // before the output's name.
    all.insert(all.end(), after.begin(), after.end());
    // The pattern with start number 0 gives frame_0.rgba, frame_1.rgba and so on, the names that
    // the tests expect in messages and output. Pixels in rgba take four bytes, hence the factor 4
    // in the frame sizes.
    all.insert(all.end(), {"-f", "image2", "-c:v", "rawvideo", "-pix_fmt", "rgba", "-start_number", "0",
                           "frame_%d.rgba"});
    return all;
}

using video::crop_544;
using video::fit_128;
using video::fit_544;

TEST(VideoArguments, TheProgramsGetExactlyTheseVectors) {
    struct vector_case {
        words args;  // after the clip
        std::string type;
        // The words that decode_words places in front of the input and behind it.
        words before, after;
        // A frame of 960x544 has 960 * 544 * 4 = 2088960 bytes. Rows for -lv or -v override this,
        // because the value both sets the size that the fake ffmpeg writes and is what the
        // finished image is checked against.
        std::uint64_t frame_bytes = 960 * 544 * 4;
    };
    // Expected wherever no -fps is given: each decoded frame is then written once, without frames
    // repeated or dropped to reach a steady rate.
    const words passthrough = {"-fps_mode", "passthrough"};
    // Takes the first list by value and returns it with b appended, so passthrough itself is
    // unchanged. For example, a -vf pair with passthrough gives four words.
    auto with = [](words a, const words& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The rows also fix what happens when flags meet. With -fit and -crop together the crop filter
    // is expected, and -ss comes before -t even where -duration was typed first. With -pixelart,
    // flags=neighbor has to be on both scale steps of a -fit or -crop chain.
    const vector_case cases[] = {
        {{}, "-v", {}, passthrough, 320 * 240 * 4},
        {{}, "-sv", {}, with({"-vf", "scale=960:544"}, passthrough)},
        {{}, "-lv", {}, with({"-vf", "scale=960:128"}, passthrough), 960 * 128 * 4},
        {{"-fit"}, "-sv", {}, with({"-vf", fit_544}, passthrough)},
        {{"-fit"}, "-lv", {}, with({"-vf", fit_128}, passthrough), 960 * 128 * 4},
        {{"-crop"}, "-sv", {}, with({"-vf", crop_544}, passthrough)},
        {{"-fit", "-crop"}, "-sv", {}, with({"-vf", crop_544}, passthrough)},
        {{"-pixelart"}, "-sv", {}, with({"-vf", "scale=960:544:flags=neighbor"}, passthrough)},
        {{"-pixelart", "-fit"},
         "-sv",
         {},
         with({"-vf",
               "scale=iw*sar:ih:flags=neighbor,setsar=1,scale=960:544:force_original_aspect_ratio=decrease:flags="
               "neighbor,format=rgba,pad=960:544:(ow-iw)/2:(oh-ih)/2:color=black"},
              passthrough)},
        {{"-crop", "-pixelart"},
         "-lv",
         {},
         with({"-vf",
               "scale=iw*sar:ih:flags=neighbor,setsar=1,scale=960:128:force_original_aspect_ratio=increase:flags="
               "neighbor,format=rgba,crop=960:128"},
              passthrough),
         960 * 128 * 4},
        // -fps drops frames first and leaves the output's rate to the filter.
        {{"-fps=10"}, "-sv", {}, {"-vf", "fps=10:round=up,scale=960:544"}},
        {{"-fps=25", "-fit"}, "-sv", {}, {"-vf", "fps=25:round=up," + fit_544}},
        {{"-fps=12"}, "-v", {}, {"-vf", "fps=12:round=up"}, 320 * 240 * 4},
        // The window cuts before the input, as typed.
        {{"-start=1", "-duration=2"}, "-sv", {"-ss", "1", "-t", "2"}, with({"-vf", "scale=960:544"}, passthrough)},
        {{"-duration=0:02.5", "-start=01:00:00.04", "-fps=5"},
         "-v",
         {"-ss", "01:00:00.04", "-t", "0:02.5"},
         {"-vf", "fps=5:round=up"},
         320 * 240 * 4},
        // The resize flags do nothing without a resize.
        {{"-fit", "-pixelart"}, "-v", {}, passthrough, 320 * 240 * 4},
    };
    // Each row gets its own video_tools, and so an empty log and directory. With a shared log the
    // counts of calls below would add up over the rows.
    for (const vector_case& c : cases) {
        std::string label = c.type;
        for (const auto& w : c.args) label += " " + w;
        SCOPED_TRACE(label);
        video_tools t;
        write_file(t.dir / "clip.mp4", "not looked at by the fakes");
        // Taken after the clip is written, so that the clip counts as a file of the user and not
        // as something the run made.
        snapshot before = take_snapshot(t.dir.path);
        words args = {c.type, "clip.mp4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The fake has to write frames of the size that the type asks for. With -sv, for example,
        // a frame that does not have 2088960 bytes makes the run fail, as the failure cases
        // further down show.
        run_result r = t.reelpack(args, {{"FAKE_FFMPEG_BYTES", std::to_string(c.frame_bytes)}});
        // A failed ASSERT leaves the whole test, so the rows after it are not run; the EXPECT
        // checks below let the loop go on.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(t.calls("ffprobe"), std::vector<words>{probe_words("clip.mp4")});
        EXPECT_EQ(t.calls("ffmpeg"), std::vector<words>{decode_words(c.before, "clip.mp4", c.after)});
        EXPECT_TRUE(t.calls("convert").empty());
        // One gzip run for each of the two frames that the fake ffmpeg writes here.
        EXPECT_EQ(t.calls("gzip").size(), 2u);
        // The fake's frames are zero bytes throughout, so after unpacking the image must hold two
        // strings of frame_bytes zeros.
        EXPECT_EQ(video::image_frames(t.dir / "boot_animation.img"),
                  std::vector<std::string>(2, std::string(c.frame_bytes, '\0')));
        EXPECT_EQ(r.out, "extracting...\nwait ( clip.mp4 )\n...done\ncompressing...\ncompressing frame_0.rgba\n"
                         "compressing frame_1.rgba\n...done\ncreating output file [boot_animation.img]\n"
                         "combining [boot_animation.img]...\nadding frame_0.rgba.gz\nadding frame_1.rgba.gz\n"
                         "...done [boot_animation.img]\n");
        // Own-size frames that the console cannot show are warned of.
        EXPECT_EQ(r.err.find("neither 960x544 nor 960x128") != std::string::npos, c.type == "-v") << r.err;
        // The numbers follow from the sizes: 960 * 544 * 4 = 2088960, 960 * 128 * 4 = 491520, and
        // the frame of 320x240 that each -v row uses has 307200 bytes.
        const std::string odd =
            "reelpack: warning: 2 of 2 frames are neither 960x544 nor 960x128 (2088960 or 491520 bytes), which the "
            "console cannot show as meant; the first is \"frame_0.rgba\" from \"clip.mp4\", 307200 bytes; -sv or -lv "
            "resize a clip's frames to 960x544 or 960x128\n";
        // Just the end of standard error is compared, so other text may come before this warning.
        // The size is tested first because the subtraction is unsigned and would wrap around if
        // err were shorter than odd.
        if (c.type == "-v") {
            EXPECT_TRUE(r.err.size() >= odd.size() && r.err.compare(r.err.size() - odd.size(), odd.size(), odd) == 0)
                << r.err;
        }
        snapshot after = take_snapshot(t.dir.path);
        // This comparison covers what was there before the run, and so lets the new image pass.
        // The next check then says which new entries are allowed.
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        // The image is the sole new entry, so neither the raw frames nor their compressed forms
        // may be left behind by a compressed run.
        EXPECT_EQ(new_entries(before, after), words{"boot_animation.img"});
    }
}

// A name is given as file:NAME, so that no name is taken for an option, a
// protocol or another input; any byte survives.
TEST(VideoArguments, HostileNamesAreReadAsFiles) {
    // The names hold no slash, so each is a single file in dir. Without the file: prefix, ffmpeg
    // would read names such as concat:, pipe:0 or subfile, as protocols.
    for (std::string name : {"-x.mp4", "concat:a.mp4|b.mp4", "pipe:0", "a b.mp4", "new\nline.mp4",
                             "subfile,,start,0,end,10,,:c.mp4", "http:x.mp4"}) {
        SCOPED_TRACE(name);
        video_tools t;
        write_file(t.dir / name, "a clip");
        snapshot before = take_snapshot(t.dir.path);
        // The clip directly follows -sv, and there even -x.mp4 has to be taken as the clip and not
        // as a flag. No size is set for the fake, since its default frame fits -sv.
        run_result r = t.reelpack({"-sv", name, "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(t.calls("ffprobe"), std::vector<words>{probe_words(name)});
        words after = {"-vf", "scale=960:544", "-fps_mode", "passthrough"};
        EXPECT_EQ(t.calls("ffmpeg"), std::vector<words>{decode_words({}, name, after)});
        // With -nocompress the raw frames stay beside the image, so new entries are not checked
        // here.
        EXPECT_EQ(e2e::differences(before, take_snapshot(t.dir.path), e2e::compared::entries_of_before), "");
    }
}

// A clip with transparency is decoded by libvpx, whose decoders keep it.
TEST(VideoArguments, AlphaTaggedVpClipsAreDecodedByLibvpx) {
    struct alpha_case {
        // alpha_tag is a piece of JSON, key and value with their quotes, that is pasted as it
        // stands into the stream's tags.
        std::string codec, alpha_tag;
        words before;
    };
    // libvpx is expected when two things hold together: the codec is vp8 or vp9, and alpha_mode,
    // in small or capital letters, is 1. The last three rows each break one of these and expect no
    // decoder to be named.
    const alpha_case cases[] = {
        {"vp9", "\"alpha_mode\": \"1\"", {"-c:v", "libvpx-vp9"}},
        {"vp8", "\"ALPHA_MODE\": \"1\"", {"-c:v", "libvpx"}},
        {"vp9", "\"alpha_mode\": \"0\"", {}},
        {"vp9", "\"encoder\": \"x\"", {}},
        {"h264", "\"alpha_mode\": \"1\"", {}},
    };
    for (const alpha_case& c : cases) {
        SCOPED_TRACE(c.codec + " " + c.alpha_tag);
        video_tools t;
        write_file(t.dir / "clip.webm", "a clip");
        // The report is written to bin and not next to the clip, and FAKE_PROBE_JSON below makes
        // the fake ffprobe print it.
        write_file(t.bin / "probe.json",
                   "{\"streams\": [{\"codec_name\": \"" + c.codec +
                       "\", \"width\": 64, \"height\": 48, \"avg_frame_rate\": \"10/1\", \"tags\": {" + c.alpha_tag +
                       "}}], \"format\": {\"duration\": \"1.000000\"}}");
        run_result r = t.reelpack({"-sv", "clip.webm", "-nocompress"}, {{"FAKE_PROBE_JSON", (t.bin / "probe.json").string()}});
        ASSERT_EQ(r.status, 0) << r.err;
        // The decoder is expected in front of the input. Behind it, -c:v would name an encoder for
        // the output.
        EXPECT_EQ(t.calls("ffmpeg"),
                  std::vector<words>{decode_words(c.before, "clip.webm", {"-vf", "scale=960:544", "-fps_mode", "passthrough"})});
    }
}

// Refusals before ffmpeg starts, and failures of ffprobe and ffmpeg: the
// status is 1, one error line says why, and the directory is as it was.
TEST(VideoArguments, RefusalsAndFailuresLeaveTheDirectoryAsItWas) {
    struct failure_case {
        std::string name;
        words args;
        std::map<std::string, std::string> env;
        std::string probe_json;  // when not empty, what the fake ffprobe prints
        std::string message, hint;
        // Tells a refusal before decoding from a failure in it: the log must hold one ffmpeg run
        // if true and none if false.
        bool ffmpeg_ran;
    };
    // Some figures can be worked out. 2088964 is one pixel of four bytes more than a 960x544
    // frame. For clip.mkv no frame count is reported, so 99999999.5 s * 60 gives the estimate of
    // 5999999970, and 4000 * 3000 * 4 gives 48000000 bytes. Where nb_frames is present, it is used
    // as it is and not called an estimate.
    const failure_case cases[] = {
        {"ffmpeg fails", {"-sv", "clip.mp4"}, {{"FAKE_FFMPEG_END", "fail"}}, "",
         "ffmpeg failed to decode \"clip.mp4\" (exit status 7)", "", true},
        {"ffmpeg is killed", {"-sv", "clip.mp4"}, {{"FAKE_FFMPEG_END", "kill"}, {"FAKE_FFMPEG_FRAMES", "3"}}, "",
         "ffmpeg failed to decode \"clip.mp4\" (killed by SIGKILL)", "", true},
        {"ffmpeg writes nothing", {"-sv", "clip.mp4"}, {{"FAKE_FFMPEG_FRAMES", "0"}}, "",
         "ffmpeg wrote no frames from \"clip.mp4\"", "", true},
        {"ffmpeg reports no frame", {"-sv", "clip.mp4"}, {{"FAKE_FFMPEG_END", "silent"}}, "",
         "ffmpeg wrote no frames from \"clip.mp4\"", "", true},
        {"a window past the end", {"-sv", "clip.mp4", "-start=10"}, {{"FAKE_FFMPEG_FRAMES", "0"}},
         "{\"streams\": [{\"codec_name\": \"h264\", \"width\": 64, \"height\": 48}], \"format\": {\"duration\": "
         "\"4.000000\"}}",
         "-start=10 is past the clip's end (4.0 s)", "", true},
        // No progress at all is no sign of a start past the end.
        {"ffmpeg reports no frame, with -start", {"-sv", "clip.mp4", "-start=1"},
         {{"FAKE_FFMPEG_END", "silent"}, {"FAKE_FFMPEG_FRAMES", "0"}}, "", "ffmpeg wrote no frames from \"clip.mp4\"",
         "", true},
        {"ffmpeg writes frames of another size", {"-sv", "clip.mp4"}, {{"FAKE_FFMPEG_BYTES", "2088964"}}, "",
         "ffmpeg wrote \"frame_0.rgba\" from \"clip.mp4\" with 2088964 bytes, where a frame of 960x544 has 2088960",
         "", true},
        {"ffmpeg writes frames of another size, -lv", {"-lv", "clip.mp4", "-fit"}, {{"FAKE_FFMPEG_BYTES", "2088960"}}, "",
         "ffmpeg wrote \"frame_0.rgba\" from \"clip.mp4\" with 2088960 bytes, where a frame of 960x128 has 491520",
         "", true},
        {"ffmpeg writes more frames than it reports", {"-sv", "clip.mp4"},
         {{"FAKE_FFMPEG_FRAMES", "3"}, {"FAKE_FFMPEG_REPORTED", "2"}}, "",
         "ffmpeg wrote 3 frames from \"clip.mp4\" but reported 2", "", true},
        {"ffmpeg writes more frames than it reports, own size", {"-v", "clip.mp4"},
         {{"FAKE_FFMPEG_FRAMES", "4"}, {"FAKE_FFMPEG_REPORTED", "1"}, {"FAKE_FFMPEG_BYTES", "307200"}}, "",
         "ffmpeg wrote 4 frames from \"clip.mp4\" but reported 1", "", true},
        {"ffprobe fails", {"-sv", "clip.mp4"}, {{"FAKE_PROBE_STATUS", "1"}}, "{}",
         "ffprobe cannot read \"clip.mp4\" as a video (exit status 1)", "MP4, WebM, MKV", false},
        {"no video stream", {"-sv", "clip.mp4"}, {}, "{\"programs\": [], \"streams\": [], \"format\": {}}",
         "\"clip.mp4\" holds no video stream", "", false},
        {"no size", {"-sv", "clip.mp4"}, {}, "{\"streams\": [{\"codec_name\": \"h264\", \"width\": 0}]}",
         "\"clip.mp4\" holds no video stream", "", false},
        {"a report that is no JSON", {"-sv", "clip.mp4"}, {}, "{\"streams\": [{\"width\": 64,",
         "ffprobe's report on \"clip.mp4\" is not understood", "", false},
        {"more frames than the disk holds", {"-sv", "clip.mp4"}, {},
         "{\"streams\": [{\"codec_name\": \"h264\", \"width\": 64, \"height\": 48, \"nb_frames\": \"999999999999\"}]}",
         "\"clip.mp4\" gives 999999999999 raw frames of 2088960 bytes, ",
         "-fps=N, -start=T and -duration=T make fewer frames", false},
        {"more frames than the disk holds, own size", {"-v", "clip.mkv"}, {},
         "{\"streams\": [{\"codec_name\": \"vp9\", \"width\": 4000, \"height\": 3000, \"avg_frame_rate\": \"60/1\"}], "
         "\"format\": {\"duration\": \"99999999.5\"}}",
         "\"clip.mkv\" gives about 5999999970 raw frames (an estimate from its length and frame rate) of 48000000 "
         "bytes",
         "-fps=N, -start=T and -duration=T make fewer frames; -sv and -lv make smaller ones", false},
        {"the clip is a raw frame", {"-sv", "frame_5.rgba"}, {}, "",
         "\"frame_5.rgba\" is a raw frame of the working directory", "", false},
        {"the clip is the image", {"-sv", "boot_animation.img"}, {}, "",
         "\"boot_animation.img\" is boot_animation.img itself", "", false},
        {"the clip is a compressed frame by another name", {"-sv", "linked.mp4"}, {}, "",
         "\"linked.mp4\" is \"frame_0.rgba.gz\", a compressed frame of the working directory", "", false},
        {"a link where ffmpeg would write", {"-sv", "clip.mp4"}, {}, "",
         "\"frame_7.rgba\" has other links (a symbolic link, or a file with other hard links)",
         "takes away only this name", false},
        {"a link in capitals where ffmpeg would write", {"-sv", "clip.mp4"}, {}, "",
         "\"FRAME_7.RGBA\" has other links (a symbolic link, or a file with other hard links)",
         "takes away only this name", false},
        {"a compressed frame with a second link", {"-sv", "clip.mp4"}, {}, "",
         "\"frame_0.rgba.gz\" has other links", "takes away only this name", false},
        {"a compressed frame that an earlier run left", {"-sv", "clip.mp4"}, {}, "",
         "\"frame_0.rgba.gz\" already exists; remove it or move it away first", "", false},
        {"no clip", {"-sv", "missing.mp4"}, {}, "", "\"missing.mp4\"", "", false},
    };
    // The files for a case are chosen by phrases within its name, so rewording a name in the table
    // can change what the case tests.
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        video_tools t;
        write_file(t.dir / "clip.mp4", "a clip");
        // Serves as the clip of one case and as the target of the symbolic links made below.
        write_file(t.dir / "clip.mkv", "a clip");
        // An earlier run's frame after those that ffmpeg writes stays.
        write_file(t.dir / "frame_5.rgba", "an earlier run's frame");
        // An image from before must survive a failed run unchanged, so a failure may not leave it
        // replaced or removed.
        write_file(t.dir / "boot_animation.img", "an earlier image");
        // A compressed run refuses an earlier run's compressed frame before
        // anything runs, so only the cases of such a frame have one.
        if (c.name.find("compressed frame") != std::string::npos)
            write_file(t.dir / "frame_0.rgba.gz", "an earlier run's compressed frame");
        // Needs frame_0.rgba.gz to exist already. It does, because the name of this case also
        // contains the phrase tested just above.
        if (c.name.find("another name") != std::string::npos) fs::create_hard_link(t.dir / "frame_0.rgba.gz", t.dir / "linked.mp4");
        if (c.name.find("second link") != std::string::npos)
            fs::create_hard_link(t.dir / "frame_0.rgba.gz", t.dir / "kept.gz");
        // The longer phrase is tested first, since a name with "a link in capitals" also contains
        // "a link" and would otherwise get the link in small letters.
        if (c.name.find("a link in capitals") != std::string::npos)
            fs::create_symlink("clip.mkv", t.dir / "FRAME_7.RGBA");
        else if (c.name.find("a link") != std::string::npos)
            fs::create_symlink("clip.mkv", t.dir / "frame_7.rgba");
        std::map<std::string, std::string> env = c.env;
        // An empty probe_json leaves the variable unset, and the fake ffprobe then gives its own
        // report.
        if (!c.probe_json.empty()) {
            write_file(t.bin / "probe.json", c.probe_json);
            env["FAKE_PROBE_JSON"] = (t.bin / "probe.json").string();
        }
        // Taken once all the links and earlier files are in place, so that they belong to the
        // state that has to be kept.
        snapshot before = take_snapshot(t.dir.path);
        run_result r = t.reelpack(c.args, env);
        EXPECT_EQ(r.status, 1) << r.err;
        fault::expect_one_error_line(r.err, c.message, c.hint);
        EXPECT_EQ(t.calls("ffmpeg").size(), c.ffmpeg_ran ? 1u : 0u);
        // No failure here gets as far as compression, not even those where ffmpeg has already
        // written frames.
        EXPECT_TRUE(t.calls("gzip").empty());
        snapshot after = take_snapshot(t.dir.path);
        // Unlike after a successful run, the comparison is not limited to the earlier entries, so
        // a raw frame left over from the failed decoding counts as a difference.
        EXPECT_EQ(e2e::differences(before, after), "");
    }
}

// A missing program is named with the package that brings it; a video run
// needs no convert.
TEST(VideoArguments, MissingProgramsAreNamedWithTheirPackage) {
    struct missing_case {
        // The programs that can be found; the message must name the one that is left out.
        words programs;  // on PATH
        words args;
        std::string message;
    };
    const missing_case cases[] = {
        {{"ffprobe", "gzip"}, {"-sv", "clip.mp4"}, "ffmpeg was not found on PATH; install the Debian package ffmpeg"},
        {{"ffmpeg", "gzip"}, {"-sv", "clip.mp4"}, "ffprobe was not found on PATH; install the Debian package ffmpeg"},
        {{"ffmpeg", "ffprobe"}, {"-v", "clip.mp4"}, "gzip was not found on PATH; install the Debian package gzip"},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.message);
        video_tools t;
        scratch_dir only;
        // t.bin holds all four fakes, so the chosen ones are copied to a directory of their own
        // and the missing one is truly absent from PATH.
        for (const std::string& p : c.programs) fs::copy_file(t.bin / p, only / p);
        write_file(t.dir / "clip.mp4", "a clip");
        snapshot before = take_snapshot(t.dir.path);
        run_options options;
        // PATH is replaced and not extended. Otherwise a program installed on the machine could
        // stand in for the missing one.
        options.replace_path = true;
        options.path_only = {only.path};
        run_result r = run_reelpack(t.dir.path, c.args, options);
        EXPECT_EQ(r.status, 1);
        fault::expect_one_error_line(r.err, c.message);
        EXPECT_EQ(take_snapshot(t.dir.path), before);
    }
    // With everything but convert, a video run succeeds.
    video_tools t;
    scratch_dir only;
    // All that a compressed video run needs. If the run looked for convert at its start, it would
    // fail here.
    for (const char* p : {"ffmpeg", "ffprobe", "gzip"}) fs::copy_file(t.bin / p, only / p);
    write_file(t.dir / "clip.mp4", "a clip");
    run_options options;
    options.replace_path = true;
    options.path_only = {only.path};
    run_result r = run_reelpack(t.dir.path, {"-sv", "clip.mp4"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

namespace {

// On a terminal, one line on standard error follows the decoding: the time
// of the clip decoded out of its length, and the frames written; standard
// output is the same as anywhere.
TEST(VideoArguments, DecodingShowsItsProgressOnATerminalOnly) {
    video_tools t;
    write_file(t.dir / "clip.mp4", "a clip");
    run_options options;
    // This test starts the binary through run_on_terminal and not through t.reelpack, so the
    // working directory and PATH have to be set by hand.
    options.cwd = t.dir.path;
    options.path_prefix = {t.bin.path};
    // The pause holds the fake back long enough for the state with one frame written to be shown
    // before the second frame arrives.
    options.env = {{"FAKE_FFMPEG_PAUSE", "1.5"}};
    int status = -1;
    // Descriptor 2 is the one on the terminal, and what appears there is returned. Standard output
    // goes to a file in bin, so the two can be checked apart.
    std::string seen = run_on_terminal(reelpack_binary(), {reelpack_binary(), "-sv", "clip.mp4", "-nocompress"}, options,
                                       2, t.bin / "out.txt", status);
    // status is the raw wait status, and WEXITSTATUS has a meaning only after a normal exit, so
    // this has to be asserted first.
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    // The carriage return goes back to the start of the line and the escape sequence clears what
    // is left of it, so each report replaces the one before. The wording changes with the count: 1
    // frame, 2 frames.
    EXPECT_NE(seen.find("\rreelpack: decoding: 0.0 of 0.1 s, 1 frame written\x1b[K"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\rreelpack: decoding: 0.1 of 0.1 s, 2 frames written\x1b[K"), std::string::npos) << seen;
    // The whole text is compared, so any trace of the progress line on standard output would fail.
    // There are no compressing lines because of -nocompress.
    EXPECT_EQ(read_file(t.bin / "out.txt"),
              "extracting...\nwait ( clip.mp4 )\n...done\ncreating output file [boot_animation.img]\n"
              "combining [boot_animation.img]...\nadding frame_0.rgba\nadding frame_1.rgba\n...done [boot_animation.img]\n");
}

}  // namespace

namespace {

// The flags that take a value are flags to the warnings: one that the input
// type does not use is ignored with one warning that names it, a misspelled
// one gets its suggestion with the value kept.
TEST(VideoArguments, ValueFlagsInTheWarnings) {
    struct warning_case {
        words args;
        // The whole of standard error, not a part of it, so an extra or repeated warning fails the
        // case.
        std::string warnings;
    };
    // In the first row -fps is given twice and a single warning is expected, with the value of the
    // first, 10. In the second row the suggestion corrects the flag's name and keeps what follows
    // the equals sign.
    const warning_case cases[] = {
        {{"-r", "raw%d", "-fps=10", "-start=1", "-fps=12", "-nocompress"},
         "reelpack: warning: -fps=10 is ignored with -r: it acts only on a GIF (-g, -sg, -lg) or a video (-v, -sv, "
         "-lv)\n"
         "reelpack: warning: -start=1 is ignored with -r: it acts only on a video (-v, -sv, -lv)\n"},
        {{"-r", "raw%d", "-fsp=12", "-duraton=2", "-nocompress"},
         "reelpack: warning: ignoring \"-fsp=12\" (did you mean -fps=12?)\n"
         "reelpack: warning: ignoring \"-duraton=2\" (did you mean -duration=2?)\n"},
    };
    for (const warning_case& c : cases) {
        // The first flag after the type and its pattern, so each row needs at least three words.
        SCOPED_TRACE(c.args[2]);
        video_tools t;
        // The pattern raw%d finds this file as raw0. Its 960 * 128 * 4 = 491520 bytes are a size
        // that the console can show, so no warning about frame sizes joins the ones compared
        // below.
        write_file(t.dir / "raw0", std::string(960 * 128 * 4, '\x7f'));
        snapshot before = take_snapshot(t.dir.path);
        run_result r = t.reelpack(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.warnings);
        EXPECT_EQ(e2e::differences(before, take_snapshot(t.dir.path), e2e::compared::entries_of_before), "");
    }
}

}  // namespace
