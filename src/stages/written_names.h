// The working names that a run writes, as far as they can be known before
// it starts, for the checks before the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "names/frame_pattern.h"
#include "run/run_settings.h"

namespace reelpack {

struct written_names {
    // Every working name that stands in the directory and that a program
    // of the run would write into: the split frames of a GIF run, the raw
    // frames, the compressed frames.
    std::vector<std::string> written;
    // The compressed frames that gzip would write, standing or not, for a
    // check that they are all free.
    std::vector<std::string> compressed;
};

// The names of the run, for a source series of series_frames frames (the
// count that the walk of a still-image or raw series found; not used for a
// GIF or a clip). Only the frames that the run makes count: a leftover
// after them stays as it is, and the run warns of it. Where the number of
// frames is only known once a program has run (a clip, or an animation
// that is no GIF, which ImageMagick alone reads), every raw or compressed
// frame name of the directory counts, since the program may write any.
written_names names_the_run_writes(const run_settings& settings, const frame_pattern& source,
                                   std::int32_t series_frames);

}  // namespace reelpack
