/*
 * Builds a series from the settings' pattern, as check_before_stages also does.
 */
#include "frames/stages.h"

namespace reelpack {

frame_series source_frames(const run_settings& settings) {
    return frame_series{frame_pattern(settings.pattern), -1, false};
}

}  // namespace reelpack
