// One frame's conversion, as the conversion stage runs it and as the split
// of a -parallel GIF run runs it while the split goes on.
#pragma once

#include <cstdint>
#include <string>

#include "image/frame_size_tally.h"
#include "names/frame_pattern.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"
#include "sources/still_image_count.h"
#include "stages/frame_compression.h"
#include "stages/frame_steps.h"

namespace reelpack {

// Begins frame n's conversion: convert turns source into raw_frames' name
// n. When it has, its size is noted in sizes, under the name of the user's
// file that it comes from (origin), and a split frame of a GIF run (a
// working file, working_input) is removed. A still's count of images is
// noted in stills before. The frame's line goes to say.
started_step begin_conversion(const run_settings& settings, bool working_input, const frame_pattern& raw_frames,
                              std::int32_t n, const std::string& source, const std::string& origin,
                              working_ledger& ledger, frame_size_tally& sizes, several_images_tally& stills,
                              const line_sink& say);

}  // namespace reelpack
