// Helpers for the tests of video runs: logging fakes of ffprobe and ffmpeg,
// clips made with the real ffmpeg, and the raw frames of a command run by
// hand.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace video {

namespace fs = std::filesystem;

// The filter graphs of -sv -fit, -sv -crop and -lv -fit, spelled out as the
// man page gives them.
inline const std::string fit_544 =
    "scale=iw*sar:ih,setsar=1,scale=960:544:force_original_aspect_ratio=decrease,format=rgba,"
    "pad=960:544:(ow-iw)/2:(oh-ih)/2:color=black";
inline const std::string crop_544 =
    "scale=iw*sar:ih,setsar=1,scale=960:544:force_original_aspect_ratio=increase,format=rgba,crop=960:544";
inline const std::string fit_128 =
    "scale=iw*sar:ih,setsar=1,scale=960:128:force_original_aspect_ratio=decrease,format=rgba,"
    "pad=960:128:(ow-iw)/2:(oh-ih)/2:color=black";

// Writes fake ffprobe and ffmpeg into dir that log each argument vector
// into log_file as write_logging_fakes does (read_call_log reads them).
// The environment steers them:
//   FAKE_PROBE_JSON     a file whose bytes the fake ffprobe prints (else a
//                       320x240 H.264 clip of 2 frames at 25 a second)
//   FAKE_PROBE_STATUS   the fake ffprobe's exit status (default 0)
//   FAKE_FFMPEG_FRAMES  how many frames the fake ffmpeg writes (default 2),
//                       each of FAKE_FFMPEG_BYTES bytes (default 960x544x4),
//                       named as its last argument says (frame_%d.rgba),
//                       with a progress block after each, and a pause of
//                       FAKE_FFMPEG_PAUSE seconds after that when set
//   FAKE_FFMPEG_REPORTED  the count of the last progress block (default
//                       FAKE_FFMPEG_FRAMES)
//   FAKE_FFMPEG_END     ok (default), fail (exit 7 after the frames), kill
//                       (SIGKILL to itself after the frames), hang (sleep
//                       after the frames until killed), silent (no frame=
//                       lines: writes the frames, reports none)
// Fails the test, saying what to install, where ffmpeg or ffprobe is
// missing.
void require_ffmpeg();

void write_video_fakes(const fs::path& dir, const fs::path& log_file);

// The fake's default report: a 320x240 H.264 clip of 2 frames at 25 a second.
std::string default_probe_json();

// Runs the real ffmpeg with args (after the program name) in cwd and
// expects success; throws with its standard error when it fails.
void ffmpeg_by_hand(const fs::path& cwd, const std::vector<std::string>& args);

// Makes a clip with the real ffmpeg: "-f lavfi -i SOURCE", then the
// encoding arguments, then the file.
void make_clip(const fs::path& path, const std::string& lavfi_source, const std::vector<std::string>& encoding);

// Runs the real ffprobe and returns the decoded frame count of the first
// video stream (-count_frames).
long decoded_frame_count(const fs::path& clip);

// The raw frames that the documented command gives when run by hand on
// clip in a fresh directory: ffmpeg with before_input ahead of the input,
// the clip named "file:" + the clip's path, and after_input after it,
// written to frame_%d.rgba; in index order.
std::vector<std::string> frames_by_hand(const fs::path& clip, const std::vector<std::string>& before_input,
                                        const std::vector<std::string>& after_input);

// The records of an image, each decompressed when compressed.
std::vector<std::string> image_frames(const fs::path& image);

// Pixel i (RGBA) of a raw frame.
struct rgba {
    int r, g, b, a;
};
rgba pixel(const std::string& frame, std::size_t i);

}  // namespace video
