// What a video clip holds, as ffprobe reports it: the first video
// stream's codec, size, shape, rate, frame count, alpha and rotation, and
// the container's duration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/run_settings.h"

namespace reelpack {

struct clip_facts {
    std::string codec;
    // The size of the decoded frames as ffmpeg writes them at their own
    // size: upright, so width and height are swapped when the clip's
    // rotation is 90 or 270 degrees.
    std::int64_t width = 0;
    std::int64_t height = 0;
    int rotation = 0;         // 0, 90, 180 or 270
    double rate = 0;          // the average frames a second; 0 when unknown
    std::optional<std::int64_t> frames;  // the container's frame count, when it gives one
    std::optional<double> duration;      // seconds, when known
    bool alpha = false;       // the stream is tagged alpha_mode=1 (VP8/VP9 with transparency)
};

// The longest side of a clip's picture that the run takes: ffmpeg decodes
// no picture whose area, with a margin of 128 on each side, reaches
// INT_MAX / 8, so none with a side this long.
inline constexpr std::int64_t longest_clip_side = 1 << 21;

// ffprobe's arguments (after the program name) for the report on clip.
std::vector<std::string> probe_arguments(const std::string& clip);

// ffprobe's arguments for a count of the packets of the clip's first video
// stream (stream=nb_read_packets): it reads the whole file, but decodes
// nothing.
std::vector<std::string> packet_count_arguments(const std::string& clip);

// ffprobe's arguments for the times of the first video stream's packets
// from the key frame at or before start (ffmpeg's time syntax, as -ss
// takes it) to the end, one a line.
std::vector<std::string> packet_time_arguments(const std::string& clip, const std::string& start);

// The facts that ffprobe's JSON report states; nothing when it names no
// video stream with a size. Every value is checked: one that is missing,
// malformed or out of range counts as not given.
std::optional<clip_facts> read_probe_report(const std::string& report);

// The packet count that ffprobe's report of packet_count_arguments gives;
// nothing when it gives none.
std::optional<std::int64_t> read_packet_count(const std::string& report);

// The latest of the times, one a line, that ffprobe's report of
// packet_time_arguments gives; nothing when it gives none.
std::optional<double> read_latest_packet_time(const std::string& report);

// Why a file that ffprobe cannot read is no clip, when its first bytes say:
// an HLS playlist or ffconcat script (which name other files), a still
// picture, an animated WebP (which ffmpeg has no reader for), a sound (WAV,
// MP3, FLAC), which holds no video; empty when
// they say nothing of the kind.
std::string why_no_clip(const std::string& clip);

// Runs ffprobe on clip. Throws run_failure, saying why, when ffprobe fails
// or the clip holds no video stream.
clip_facts probe_clip(const std::string& clip);

// The clip's packets of its first video stream, counted by ffprobe without
// decoding; nothing when ffprobe fails or gives no count.
std::optional<std::int64_t> count_clip_packets(const std::string& clip);

// The time at which the clip's last frame starts, from the packets at and
// after start; nothing when ffprobe fails or gives none.
std::optional<double> last_frame_time(const std::string& clip, const std::string& start);

// The seconds of a clip that lasts clip_seconds that the window of -start
// and -duration takes: none when -start lies past the end.
double window_seconds(double clip_seconds, const run_settings& settings);

// About how many frames the run will decode from the clip, by its frame
// count, or its duration times its rate (or -fps=N), within the window of
// -start and -duration; nothing when the clip does not tell.
std::optional<std::uint64_t> estimated_frames(const clip_facts& facts, const run_settings& settings);

// True when estimated_frames gives the count that the container states,
// not one worked out from its length and rate.
bool frames_are_stated(const clip_facts& facts, const run_settings& settings);

}  // namespace reelpack
