// What a video clip holds, as ffprobe's report says: the first video
// stream's codec, size, shape, rate, frame count, alpha and rotation, and
// the container's duration. Reading a report starts no program; running
// ffprobe is stages/clip_probe.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// ffprobe's report on a clip is a few hundred bytes; one far larger is no
// report of ours.
inline constexpr std::size_t longest_probe_report = 1 << 20;

// The facts that ffprobe's JSON report states; nothing when it names no
// video stream with a size. Every value is checked: one that is missing,
// malformed or out of range counts as not given.
std::optional<clip_facts> read_probe_report(const std::string& report);

// The packet count that ffprobe's report of the packets of the first video
// stream (stream=nb_read_packets, stages/clip_probe.h) gives;
// nothing when it gives none.
std::optional<std::int64_t> read_packet_count(const std::string& report);

// The latest of the times, one a line, that ffprobe's report of the
// packets' times (packet=pts_time) gives; nothing when it gives none.
std::optional<double> read_latest_packet_time(const std::string& report);

// Why a file that ffprobe cannot read is no clip, when its first bytes say:
// an HLS playlist or ffconcat script (which name other files), a still
// picture, an animated WebP (which ffmpeg has no reader for), a sound (WAV,
// MP3, FLAC), which holds no video; empty when
// they say nothing of the kind.
std::string why_no_clip(const std::string& clip);

}  // namespace reelpack
