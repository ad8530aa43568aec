// The arguments that ffmpeg gets to decode a clip into raw frames.
#pragma once

#include <string>
#include <vector>

#include "run/run_settings.h"
#include "sources/clip_report.h"

namespace reelpack {

// The name of the clip as ffprobe and ffmpeg take it: "file:" + name, so
// that a name such as "concat:a|b", "pipe:0" or "http://..." is read as the
// file that it names (with "-protocol_whitelist file" beside it).
std::string video_file_argument(const std::string& name);

// The demuxers that ffprobe and ffmpeg may use for a clip, given to both
// with -format_whitelist before the input: the containers of real clips and
// animations. Playlists (HLS), concat scripts, image sequences (image2) and
// every other format that reads further files are off the list, so a source
// is read as the one file that it names. ffmpeg matches each name against a
// demuxer's own comma list: "mov" covers MP4 and M4A, "matroska" WebM.
inline constexpr const char* clip_formats = "mov,matroska,avi,ogg,flv,asf,mpegts,gif,apng";

// The words before the input that keep ffprobe and ffmpeg to the clip's
// file: "-protocol_whitelist file -format_whitelist" and the list above.
std::vector<std::string> one_file_arguments();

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

// ffmpeg's arguments for a trial of the settings' scaling on the clip's
// first frame, written nowhere: as decoding_arguments, without the window
// and the rate, quiet, and with "-frames:v 1 -f null -" as the output; with
// scaled false, the same without the scaling (the conversion to RGBA only).
std::vector<std::string> scaling_trial_arguments(const run_settings& settings, const std::string& clip,
                                                 const clip_facts& facts, bool scaled);

}  // namespace reelpack
