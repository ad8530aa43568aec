// The order in which the image stage writes the frames as records, for
// -reverse, -boomerang and -hold=N: a list of frame indices, in which a
// frame may stand more than once.
#pragma once

#include <cstdint>
#include <vector>

#include "run/run_settings.h"

namespace reelpack {

// The frames 0 to frames - 1 in the settings' order: reversed with
// -reverse; then with -boomerang forward and back, without the last frame
// again and, in a looping image, without the first (the loop shows it
// next), with -noloop back to the first; then the last index repeated
// -hold's count more times. Empty for no frames.
std::vector<std::int32_t> record_order(const run_settings& settings, std::int32_t frames);

}  // namespace reelpack
