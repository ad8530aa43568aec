// What a video clip holds, as ffprobe reports it: the first video
// stream's codec, size, shape, rate, frame count, alpha and rotation, and
// the container's duration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_settings.h"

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

// ffprobe's arguments (after the program name) for the report on clip.
std::vector<std::string> probe_arguments(const std::string& clip);

// The facts that ffprobe's JSON report states; nothing when it names no
// video stream with a size. Every value is checked: one that is missing,
// malformed or out of range counts as not given.
std::optional<clip_facts> read_probe_report(const std::string& report);

// Runs ffprobe on clip. Throws run_failure, saying why, when ffprobe fails
// or the clip holds no video stream.
clip_facts probe_clip(const std::string& clip);

// The seconds of a clip that lasts clip_seconds that the window of -start
// and -duration takes: none when -start lies past the end.
double window_seconds(double clip_seconds, const run_settings& settings);

// About how many frames the run will decode from the clip, by its frame
// count, or its duration times its rate (or -fps=N), within the window of
// -start and -duration; nothing when the clip does not tell.
std::optional<std::uint64_t> estimated_frames(const clip_facts& facts, const run_settings& settings);

}  // namespace reelpack
