// --extract DIR: every frame of a checked image as DIR/frame_N.png, with
// exactly the pixels that the image holds. Nothing is written over; a
// failed or interrupted run removes what it wrote.
#pragma once

#include <string>

#include "inspect/image_check.h"

namespace reelinspect {

// The name of frame index's picture in dir.
std::string extracted_frame_name(const std::string& dir, std::int64_t index);

// Writes the frames of file, which check_image found well-formed, giving
// summary; every frame must have a geometry. Creates dir when it does not
// exist (its parent must). Throws reelpack::run_failure on any failure.
void extract_frames(const image_file& file, const check_summary& summary, const check_options& options,
                    const std::string& dir);

}  // namespace reelinspect
