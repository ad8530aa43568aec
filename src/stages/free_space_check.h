// The check before a run writes many raw frames (a clip's, or a paced
// GIF's): that they fit in the free space of the working directory.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_settings.h"

namespace reelpack {

// The bytes of one raw frame of the given sizing, for a source whose own
// frames are width x height.
std::uint64_t raw_frame_bytes(frame_sizing size, std::uint64_t width, std::uint64_t height);

// Refuses with run_failure, before anything is written, a source that
// gives frames raw frames of each bytes when they would not fit in the free
// space of the working directory; nothing when they fit or the system does
// not say how much is free. estimated says that frames is an estimate. The
// message gives the numbers; hint says what makes fewer or smaller frames.
void refuse_frames_beyond_free_space(const std::string& source, std::uint64_t frames, bool estimated,
                                     std::uint64_t each, const std::string& hint);

// Refuses with run_failure a source whose run holds window raw frames of
// each bytes at a time (a clip compressed while it is decoded) when they
// would not fit in the free space of the working directory and the held
// bytes that the run's raw frames take there already; nothing when they
// fit or the system does not say.
void refuse_window_beyond_free_space(const std::string& source, std::uint64_t window, std::uint64_t each,
                                     const std::string& hint, std::uint64_t held = 0);

}  // namespace reelpack
