// The checks made after the command line is read and before any stage
// runs. None of them creates, changes or deletes a file or starts a program.
#pragma once

#include "names/frame_series.h"
#include "run/input_types.h"
#include "run/run_settings.h"

namespace reelpack {

// Makes the checks of the input type's row (run/input_types.h) and looks
// for its programs, between the checks that every run makes. Throws
// run_failure when the pattern is unacceptable, the working
// directory cannot be written, a first name is too long, a needed program
// is not on the search path, the source's first name is not a readable
// regular file, the source of a GIF run is an animated PNG, a GIF run would
// overwrite files it then deletes (all of them are named), a source of a
// converted run is one of the raw or compressed frames that the run writes,
// or a source's name has the shape of the temporary image's (which the
// sweep looks at). A series of still images or raw frames is walked whole:
// a name too long anywhere in it, a frame that is not a readable regular
// file refuses the run before anything is made. A working name that the run
// would write (see names_the_run_writes) that is a symbolic link or a file
// with other hard links, and a compressed frame that the run would write
// that exists already, refuse it too, all of them named at once. Returns
// the source as the command line names it, its pattern parsed here once,
// for the first stage.
frame_series check_before_stages(const run_settings& settings, const input_type& type);

}  // namespace reelpack
