/*
 * Supports video tests in two ways: shell scripts that pose as ffprobe and ffmpeg, and calls to
 * the real programs under /usr/bin. The scripts log their arguments first, then act as environment
 * variables tell them. Clips and reference frames both go through one ffmpeg runner that turns a
 * failed run into an exception. Frames come back as raw byte strings, whether from ffmpeg's
 * numbered files or from an image's records, so a test can compare them directly or pixel by
 * pixel.
 */
#include "support/video.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace video {

// A fatal assertion returns from this function only, so a caller that must stop has to check for
// the failure itself.
void require_ffmpeg() {
    ASSERT_TRUE(fs::exists("/usr/bin/ffmpeg") && fs::exists("/usr/bin/ffprobe"))
        << "these tests need ffmpeg and ffprobe: apt-get install ffmpeg";
}

using namespace e2e;

// The fake ffprobe script holds this text between single quotes, so it must not contain one.
std::string default_probe_json() {
    return "{\n    \"programs\": [\n\n    ],\n    \"streams\": [\n        {\n            \"codec_name\": \"h264\",\n"
           "            \"width\": 320,\n            \"height\": 240,\n            \"sample_aspect_ratio\": \"1:1\",\n"
           "            \"avg_frame_rate\": \"25/1\",\n            \"nb_frames\": \"2\",\n            \"tags\": {\n\n"
           "            }\n        }\n    ],\n    \"format\": {\n        \"duration\": \"0.080000\"\n    }\n}\n";
}

// LC_ALL=C makes ${#a} count bytes rather than characters. The x printed last keeps newlines at
// the end of an argument, which command substitution would strip; ${entry%x} then removes it. The
// entry is gathered first and appended by one printf.
void write_video_fakes(const fs::path& dir, const fs::path& log_file) {
    // The same log entry as the convert and gzip fakes write.
    const std::string log_entry =
        "LC_ALL=C; export LC_ALL\n"
        "log='" + log_file.string() + "'\n"
        "entry=$(printf '@%s\\n%s\\n' \"${0##*/}\" \"$#\"\n"
        "  for a in \"$@\"; do printf '%s:%s' \"${#a}\" \"$a\"; done; printf x)\n"
        "printf '%s' \"${entry%x}\" >> \"$log\"\n";
    write_script(dir, "ffprobe",
                 log_entry +
                     "if [ -n \"$FAKE_PROBE_JSON\" ]; then /bin/cat \"$FAKE_PROBE_JSON\"; else printf '%s' '" +
                     default_probe_json() + "'; fi\n"
                     "exit ${FAKE_PROBE_STATUS:-0}\n");
    // The last argument serves as the printf format for file names, so frame_%d.rgba gives
    // frame_0.rgba, then frame_1.rgba. The default size is 960 * 544 * 4 = 2088960 bytes. Time
    // advances 40000 microseconds a frame, so two frames end at 80000, matching the 0.080000 s of
    // the default report. For hang, exec puts sleep in the shell's own process, so a signal sent
    // to that process reaches it.
    write_script(dir, "ffmpeg",
                 log_entry +
                     "for last in \"$@\"; do :; done\n"
                     "n=${FAKE_FFMPEG_FRAMES:-2}; bytes=${FAKE_FFMPEG_BYTES:-2088960}; i=0\n"
                     "while [ $i -lt $n ]; do\n"
                     "  name=$(printf \"$last\" $i)\n"
                     "  /usr/bin/head -c $bytes /dev/zero > \"$name\" || exit 1\n"
                     "  i=$((i + 1))\n"
                     "  if [ \"$FAKE_FFMPEG_END\" != silent ]; then\n"
                     "    printf 'frame=%d\\nout_time_us=%d\\nprogress=continue\\n' $i $((i * 40000))\n"
                     "  fi\n"
                     "  if [ -n \"$FAKE_FFMPEG_PAUSE\" ]; then /bin/sleep \"$FAKE_FFMPEG_PAUSE\"; fi\n"
                     "done\n"
                     "case \"$FAKE_FFMPEG_END\" in\n"
                     "  fail) echo 'fake ffmpeg: failing on purpose' >&2; exit 7;;\n"
                     "  kill) kill -KILL $$;;\n"
                     "  hang) exec /bin/sleep 600;;\n"
                     "  silent) exit 0;;\n"
                     "esac\n"
                     "printf 'frame=%d\\nprogress=end\\n' ${FAKE_FFMPEG_REPORTED:-$n}\n");
}

void ffmpeg_by_hand(const fs::path& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options options;
    options.cwd = cwd;
    run_result r = run("/usr/bin/ffmpeg", argv, options);
    if (!r.exited || r.status != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
}

// The file goes last because ffmpeg applies output options to the output that follows them.
void make_clip(const fs::path& path, const std::string& lavfi_source, const std::vector<std::string>& encoding) {
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     lavfi_source};
    args.insert(args.end(), encoding.begin(), encoding.end());
    args.push_back(path.string());
    ffmpeg_by_hand(path.parent_path(), args);
}

long decoded_frame_count(const fs::path& clip) {
    run_options options;
    options.cwd = clip.parent_path();
    run_result r = run("/usr/bin/ffprobe",
                       {"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1",
                        "file:" + clip.string()},
                       options);
    if (!r.exited || r.status != 0) throw std::runtime_error("ffprobe failed: " + r.err);
    return std::stol(r.out);
}

// ffmpeg runs inside the scratch directory, hence the absolute clip path. The frames are read into
// memory before that directory is removed on return.
std::vector<std::string> frames_by_hand(const fs::path& clip, const std::vector<std::string>& before_input,
                                        const std::vector<std::string>& after_input) {
    scratch_dir dir;
    std::vector<std::string> args = {"-nostdin", "-n", "-hide_banner", "-loglevel", "error"};
    args.insert(args.end(), before_input.begin(), before_input.end());
    args.insert(args.end(), {"-protocol_whitelist", "file", "-format_whitelist", "mov,matroska,avi,ogg,flv,asf,mpegts,gif,apng",
                             "-i", "file:" + fs::absolute(clip).string(), "-map", "0:v:0",
                             "-sws_flags", "bicubic+accurate_rnd+full_chroma_int"});
    args.insert(args.end(), after_input.begin(), after_input.end());
    args.insert(args.end(), {"-f", "image2", "-c:v", "rawvideo", "-pix_fmt", "rgba", "-start_number", "0",
                             "frame_%d.rgba"});
    ffmpeg_by_hand(dir.path, args);
    std::vector<std::string> frames;
    // Numbering starts at 0 to match -start_number, and the first missing index ends the loop; no
    // files give an empty result.
    for (int i = 0; fs::exists(dir / ("frame_" + std::to_string(i) + ".rgba")); ++i)
        frames.push_back(read_file(dir / ("frame_" + std::to_string(i) + ".rgba")));
    return frames;
}

std::vector<std::string> image_frames(const fs::path& image) {
    image_contents contents = parse_image(read_file(image));
    if (!contents.well_formed) throw std::runtime_error("not a well-formed image: " + image.string());
    std::vector<std::string> frames;
    // A nonzero second flag means that every record is gunzipped.
    for (const std::string& record : contents.records)
        frames.push_back(contents.flags[1] ? gunzip(record) : record);
    return frames;
}

// Needs i below frame.size() / 4; pixel 2 is bytes 8 to 11. Reading as unsigned char makes 0xff
// come out as 255, not -1.
rgba pixel(const std::string& frame, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + 4 * i;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace video
