// The frame preparation stages. Each takes the settings and the frames
// that the stage before it produced (the first stage, the source that
// check_before_stages returns), and returns the frames that it produced.
// Which stages a run has, and in what order, is its input type's row
// (run/input_types.h): a stage is called only for the runs it is for.
// A failed step throws run_failure; the ledger knows what the run made.
#pragma once

#include <cstdint>
#include <string>

#include "names/frame_series.h"
#include "run/input_types.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"
#include "stages/record_handover.h"

namespace reelpack {

// Runs the stage of a row of the input types' table. A stage that
// compresses while its frames flow (a -parallel clip or GIF) hands each
// compressed record to early, in index order, once it is complete.
frame_series run_stage(stage step, const run_settings& settings, const frame_series& frames, working_ledger& ledger,
                       const record_sink& early = nullptr);

// For a GIF: has convert coalesce the GIF and split it, in one run, into
// frame-0.png, frame-1.png, ... (complete frames, fully transparent pixels
// transparent black), and returns the split frames. With -parallel and
// compression, each frame is converted and compressed while the split goes
// on, its record handed to early, and the compressed frames are returned.
frame_series extract_gif_frames(const run_settings& settings, const frame_series& source, working_ledger& ledger,
                                const record_sink& early = nullptr);

// For a video: has ffprobe tell what the clip holds, refuses it when it
// holds no video or its raw frames would not fit on the disk, then has
// ffmpeg decode its first video stream, in one run, into frame_0.rgba,
// frame_1.rgba, ... (scaled to the settings' size, within the time window,
// at the rate of -fps), and returns those raw frames. With -parallel and
// compression, each frame is compressed while ffmpeg goes on, its record
// handed to early, and the compressed frames are returned.
frame_series extract_video_frames(const run_settings& settings, const frame_series& source, working_ledger& ledger,
                                  const record_sink& early = nullptr);

// True for a GIF run with -fps=N, whose frames are paced: each GIF frame
// is shown for its own delay.
inline bool paced_gif(const run_settings& settings) { return settings.input == input_kind::gif && settings.fps > 0; }

// For a GIF with -fps=N, before the split: refuses the GIF when its paced
// frames would be more than an image can hold, or when their raw frames
// would not fit in the free space of the working directory (the numbers in
// the message, and a hint that names -fps). A GIF whose delays cannot be
// read is left to the stages that read them.
void check_gif_pacing(const run_settings& settings, const std::string& gif);

// For a GIF with -fps=N: removes the split frames that are never on screen
// at N frames a second and renumbers the rest from 0, so that conversion
// converts each frame that is used once.
frame_series select_gif_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger);

// For images: has convert turn each frame into frame_N.rgba, resized to
// the settings' size, removes each split frame of a GIF run after its
// conversion, and returns the raw frames.
frame_series convert_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger);

// For a GIF with -fps=N: spreads the raw frames that conversion made over
// the animation, each GIF frame copied into every animation frame that
// shows it, and returns them all. The copies that killed runs left go
// first (names/pacing_copies.h). With frames of a size that the console
// does not show as meant, one warning counts the image's frames.
frame_series pace_gif_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger);

// With compress 1: has gzip write NAME.gz beside each frame, removes each
// raw frame of this run once its .gz exists (the user's raw sources stay),
// and returns the compressed frames.
frame_series compress_frames(const run_settings& settings, const frame_series& frames, working_ledger& ledger);

}  // namespace reelpack
