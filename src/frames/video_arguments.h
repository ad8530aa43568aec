// The arguments that ffmpeg gets to decode a clip into raw frames.
#pragma once

#include <string>
#include <vector>

#include "cli/run_settings.h"
#include "frames/clip_probe.h"

namespace reelpack {

// The name of the clip as ffprobe and ffmpeg take it: "file:" + name, so
// that a name such as "concat:a|b", "pipe:0" or "http://..." is read as the
// file that it names (with "-protocol_whitelist file" beside it).
std::string video_file_argument(const std::string& name);

// The filter graph for the settings: "fps=N:round=up" first with -fps=N,
// then for a resize the scaling to 960x544 or 960x128 (stretched, -fit or
// -crop, nearest-neighbour with -pixelart); empty when there is nothing to
// filter.
std::string video_filter_graph(const run_settings& settings);

// ffmpeg's arguments (after the program name) that decode the first video
// stream of clip into frame_0.rgba, frame_1.rgba, ... and report the
// progress as key=value lines on its standard output.
std::vector<std::string> decoding_arguments(const run_settings& settings, const std::string& clip,
                                            const clip_facts& facts);

}  // namespace reelpack
