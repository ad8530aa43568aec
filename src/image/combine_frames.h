// The image stage: writes boot_animation.img from the record files.
#pragma once

#include "image/image_under_way.h"
#include "image/run_made.h"
#include "names/frame_series.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"

namespace reelpack {

// Builds the image under a unique temporary name in the working directory:
// the header, then each record file of records behind its length, then
// last_frame. The user's raw frames are found by enumeration; this run's
// working records are exactly frames 0 to records.count - 1, and a file
// that an earlier run left at the next index is warned of and left alone.
// Renames the image to boot_animation.img only when it is complete, after
// removing temporary images that killed runs left; with compress 1 the
// packed record files are removed after that. Throws run_failure when there
// is no record file at all, when a record is 2^31 bytes or more, or when
// any write, copy or the rename fails, or standard output cannot take the
// lines before the rename. Returns the records written and the image's size.
// With under_way, the image is the one that the compression has handed
// records over to early (see image_under_way); its lines come all the same.
image_made combine_frames(const run_settings& settings, const frame_series& records, working_ledger& ledger,
                          image_under_way* under_way = nullptr);

}  // namespace reelpack
