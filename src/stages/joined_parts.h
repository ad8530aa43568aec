// A run of several sources, one after another ("-then=SOURCE"): the
// settings of each part, and the joining of the parts' frames into the one
// series that the image is combined from.
#pragma once

#include <string>
#include <vector>

#include "names/frame_series.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"

namespace reelpack {

// The settings of each part, the first source's first: a later source is
// a numbered series of stills when its pattern holds a conversion, and
// otherwise what its content says (a GIF or an animated WebP the GIF way,
// a clip, one still). Each is sized as the first source's input type says,
// with the same -fit, -crop, -pixelart and -background; -fps paces every
// GIF and clip part; -start and -duration act on the first source only.
// Throws run_failure for a later source that does not exist or that is
// none of these, and, when the first type keeps the source's own size, for
// a part whose size differs from the first's or cannot be read before the
// run. Starts no program and changes no file.
std::vector<run_settings> joined_part_settings(const run_settings& settings);

// The frames that the parts made, joined in order. After each part but
// the last, set_aside renames its frames out of the way of the next part's;
// after the last, join renames every part's frames into one numbering and
// returns that series. Every name is in the ledger before its file is
// renamed to it, so a run that fails or is stopped removes them all.
class joined_frames {
public:
    void set_aside(const frame_series& frames, working_ledger& ledger);
    frame_series join(const frame_series& last, working_ledger& ledger);

private:
    std::vector<std::string> aside_;
    int parts_ = 0;
};

}  // namespace reelpack
