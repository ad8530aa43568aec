// A GIF's frames with -parallel (and no pacing): each split frame that is
// complete is converted and compressed while the split goes on.
#pragma once

#include <cstdint>
#include <string>

#include "names/frame_series.h"
#include "process/program.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"
#include "stages/record_handover.h"

namespace reelpack {

// Runs the GIF's split, started as split, to its end, with each complete
// split frame converted and then compressed meanwhile; returns the
// compressed frames, each handed to early (when given) in index order once
// it is complete. The transcript is that of the split, the conversion and
// the compression one after the other.
frame_series flow_gif(const run_settings& settings, const std::string& gif, working_ledger& ledger,
                      child_handle split, const record_sink& early);

// Notes in the ledger the split frames beyond count, past a gap in the
// numbering, which are this run's too (the split wrote a series without
// gaps, so another program removed the frame at the gap); true when there
// are any.
bool note_split_frames_beyond(std::int32_t count, working_ledger& ledger);

}  // namespace reelpack
