// One frame's compression, as the compression stage runs it and as the
// conversion of a -parallel run runs it right after the frame's conversion.
#pragma once

#include <functional>
#include <string>

#include "run/working_ledger.h"
#include "stages/frame_steps.h"

namespace reelpack {

// Where a step's transcript line goes: print_line, or a list that holds it
// until the stage's turn comes.
using line_sink = std::function<void(const std::string&)>;

// Begins the compression of name: gzip writes name.gz beside it, keeping
// name. The .gz must not exist beforehand: gzip would then refuse, or ask
// on a terminal, and a file of the user's would be taken for this run's
// frame. When the .gz exists afterwards, a raw frame of the run
// (remove_input) is removed. gzip stores the raw frame's modification time;
// a raw frame of the run first gets the time of the file it was made from
// (source, when not empty), so that unchanged sources give the same bytes.
// The user's raw sources keep their times. The frame's line goes to say.
started_step begin_compression(const std::string& name, bool remove_input, const std::string& source,
                               working_ledger& ledger, const line_sink& say);

}  // namespace reelpack
