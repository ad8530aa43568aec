// A numbered series of frame files, as one stage hands it to the next.
#pragma once

#include <cstdint>
#include <optional>

#include "names/frame_pattern.h"

namespace reelpack {

struct frame_series {
    frame_pattern pattern;
    // The number of frames, 0 to count - 1, when a stage counted them; -1
    // for the user's series before any stage has walked it.
    std::int32_t count = -1;
    // True when the files are this run's own working files.
    bool working = false;
    // For this run's working frames: frame N was made from the user's file
    // made_from->name(N) (a GIF run's pattern names the GIF whatever N is).
    // Compression gives each raw frame that file's time, so that the same
    // sources give the same bytes.
    std::optional<frame_pattern> made_from = std::nullopt;
    // True when the frames are gzip's already: the conversion of a -parallel
    // run compresses each frame as soon as it is converted, and compression
    // then has nothing left to do.
    bool compressed = false;
};

}  // namespace reelpack
