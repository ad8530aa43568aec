// ffprobe's runs on a clip: the report on what it holds, the count of its
// packets and the time of its last frame, each read by sources/clip_report.h.
#pragma once

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "sources/clip_report.h"

namespace reelpack {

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

// Runs ffprobe on clip, calling tick (when given) every few milliseconds
// while it runs. Throws run_failure, saying why, when ffprobe fails or the
// clip holds no video stream.
clip_facts probe_clip(const std::string& clip, const std::function<void()>& tick = {});

// The clip's packets of its first video stream, counted by ffprobe without
// decoding; nothing when ffprobe fails or gives no count.
std::optional<std::int64_t> count_clip_packets(const std::string& clip);

// The time at which the clip's last frame starts, from the packets at and
// after start; nothing when ffprobe fails or gives none.
std::optional<double> last_frame_time(const std::string& clip, const std::string& start);

}  // namespace reelpack
