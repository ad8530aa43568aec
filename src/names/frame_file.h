// Frame files: the existence test and the walk over a numbered series.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "names/frame_pattern.h"
#include "names/frame_series.h"

namespace reelpack {

// Opens name for reading without blocking and closes it at once. Answers
// yes for a readable regular file and no for a name with no entry behind
// it: only a missing name ends a series. Throws run_failure, saying why,
// when something other than a regular file stands at the name (a
// directory, FIFO, device or dangling symbolic link), since packing it
// would be wrong, and when a file is there but cannot be opened for
// reading (no permission, too many open files), since leaving it out would
// make a shorter animation than the user has.
bool frame_file_exists(const std::string& name);

// Walks N = first, first + 1, ... over the names that pattern gives,
// calling visit(N, name) for each that frame_file_exists finds. Ends at the
// first name with no file, when a name would repeat (a pattern with no
// conversion names exactly one frame, index 0), or, when end is not -1, at
// index end without looking at its name. Returns the index at which it
// ended: the number of frames visited when first is 0.
std::int32_t walk_frames(const frame_pattern& pattern,
                         const std::function<void(std::int32_t, const std::string&)>& visit,
                         std::int32_t first = 0, std::int32_t end = -1);

// Where a stage's walk over series ends: after the count of this run's
// working files, which are exactly frames 0 to count - 1; -1 (at the first
// missing name) for the user's own series.
std::int32_t walk_end(const frame_series& series);

// After a stage has walked series up to count: one of this run's working
// files that is gone is an error (another program removed it); a file that
// an earlier run left after them is warned of once, on standard error, and
// neither packed nor changed.
void check_series_walked(const frame_series& series, std::int32_t count);

// Refuses with run_failure when something other than a regular file stands
// at name, where the run is about to have a program write a frame: the
// program would write into a FIFO or device, through a symbolic link, or
// fail on a directory, and the cleanup would then remove an entry that is
// not the run's own. A regular file there is a frame left by an earlier
// run, which is replaced.
void require_frame_output(const std::string& name);

// Refuses with run_failure when anything stands at name, where gzip would
// write a compressed frame: gzip does not write over a file, and a file
// there that this run did not make is not the run's to replace.
void require_no_compressed_frame(const std::string& name);

// Refuses with run_failure unless name is a readable regular file; used to
// check the first name of a source before any stage runs.
void require_source_file(const std::string& name);

}  // namespace reelpack
