// Frame files: the existence test and the walk over a numbered series.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "names/frame_pattern.h"

namespace reelpack {

// Opens name for reading without blocking and closes it at once. Answers
// yes for a readable regular file and no for a name with no file behind it
// (or one that cannot be opened for reading). Throws run_failure when
// something other than a regular file stands at the name (a directory,
// FIFO, device or dangling symbolic link), since packing it would be wrong.
bool frame_file_exists(const std::string& name);

// Walks N = first, first + 1, ... over the names that pattern gives,
// calling visit(N, name) for each that frame_file_exists finds. Ends at the
// first name with no file, or when a name would repeat (a pattern with no
// conversion names exactly one frame, index 0). Returns the index at which
// it ended: the number of frames visited when first is 0.
std::int32_t walk_frames(const frame_pattern& pattern,
                         const std::function<void(std::int32_t, const std::string&)>& visit,
                         std::int32_t first = 0);

// Refuses with run_failure when something other than a regular file stands
// at name, where the run is about to have a program write a frame: the
// program would write into a FIFO or device, through a symbolic link, or
// fail on a directory, and the cleanup would then remove an entry that is
// not the run's own. A regular file there is a frame left by an earlier
// run, which is replaced.
void require_frame_output(const std::string& name);

// Refuses with run_failure unless name is a readable regular file; used to
// check the first name of a source before any stage runs.
void require_source_file(const std::string& name);

}  // namespace reelpack
