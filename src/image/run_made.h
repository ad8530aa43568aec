// The line that tells a person at a terminal what the run made: the
// records, the image's size, what a preload takes of the console's memory
// (the whole image, as reelinspect reports it), how long one pass lasts at
// -fps=N, and how to watch it.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_settings.h"

namespace reelpack {

// What the image stage wrote.
struct image_made {
    std::int64_t records = 0;
    std::uint64_t bytes = 0;  // the whole image, header included
};

std::string run_made_line(const run_settings& settings, const image_made& made);

}  // namespace reelpack
