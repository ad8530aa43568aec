// The frame preparation stages. Each tests its own condition in the
// settings and does nothing when it is false. A failed step throws
// run_failure after taking its input off the list of created files, so that
// the caller's cleanup never deletes it; an interrupted run keeps none of
// its own files.
#pragma once

#include "cli/run_settings.h"
#include "run/working_files.h"

namespace reelpack {

// When gif > 0: has convert coalesce the GIF into temp.gif and split it
// into frame-0.png, frame-1.png, ..., removes temp.gif and points pattern
// at "frame-%d.png".
void extract_gif_frames(run_settings& settings, created_files& files);

// When mode > 0: has convert turn each frame of pattern into frame_N.rgba,
// resized for modes 2 and 3, removes each split frame of a GIF run after
// its conversion, and sets mode to 1.
void convert_frames(run_settings& settings, created_files& files);

// When compress is 1: has gzip write NAME.gz beside each frame (the raw
// source files for mode 0, frame_N.rgba for mode 1); in the converted
// variant removes each raw frame once its .gz exists.
void compress_frames(const run_settings& settings, created_files& files);

}  // namespace reelpack
