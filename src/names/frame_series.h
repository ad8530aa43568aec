// A numbered series of frame files, as one stage hands it to the next.
#pragma once

#include <cstdint>

#include "names/frame_pattern.h"

namespace reelpack {

struct frame_series {
    frame_pattern pattern;
    // The number of frames, 0 to count - 1, when a stage counted them; -1
    // for the user's series before any stage has walked it.
    std::int32_t count = -1;
    // True when the files are this run's own working files.
    bool working = false;
};

}  // namespace reelpack
