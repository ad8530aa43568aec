// A clip's frames with -parallel: each frame that ffmpeg has written is
// compressed while ffmpeg goes on, ffmpeg held to a window of raw frames
// and the room forecast from the frames compressed so far.
#pragma once

#include <memory>
#include <string>

#include "names/frame_series.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"
#include "sources/clip_report.h"
#include "stages/clip_decoder.h"
#include "stages/record_handover.h"

namespace reelpack {

// Refuses a -parallel clip run whose window of raw frames would not fit in
// the free space and the held bytes that its raw frames take already (a
// decode that started beside the probe has written a frame or so).
void check_window_space(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                        unsigned compressors, std::uint64_t held);

// Decodes the clip with ffmpeg and compresses each frame while ffmpeg goes
// on; returns the compressed frames, each handed to early (when given) in
// index order once it is complete. decoder is the decode that started
// beside ffprobe, held or not, when its arguments are the clip's; without
// it the decode starts now. The transcript is that of the decode
// and then the compression, as in a run of one stage after the other.
frame_series flow_clip(const run_settings& settings, const std::string& clip, const clip_facts& facts,
                       working_ledger& ledger, const record_sink& early, std::unique_ptr<clip_decoder> decoder);

}  // namespace reelpack
