// Running the frames of a conversion or compression stage: one step per
// frame, each step a child program, begun and ended in index order, with
// one child at a time or, with "-parallel", several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/run_failure.h"
#include "names/frame_pattern.h"
#include "process/program.h"
#include "run/run_settings.h"
#include "run/working_ledger.h"

namespace reelpack {

// A frame's step once its child is running: the child, and what the step
// does when the child has ended. The ending checks what the child did,
// commits it (removes the step's input where the stage does so) and throws
// run_failure when the step failed.
struct started_step {
    child_handle child;
    std::function<void(const program_outcome&)> end;
};

// Begins the step of the frame with this index and name: prints the frame's
// line, makes its checks, notes the files it will create and, as its last
// action, starts its child. Throws run_failure when it cannot.
using step_beginning = std::function<started_step(std::int32_t index, const std::string& name)>;

// Begins the second step of the frame with this index, once its first step
// has ended: as a step_beginning does, except that the lines it has to say
// are its caller's to print when their turn comes. Throws run_failure when
// it cannot.
using follow_beginning = std::function<started_step(std::int32_t index)>;

// The failure of a frame's second step (see run_frame_steps).
struct second_step_failure : run_failure {
    explicit second_step_failure(const run_failure& failure) : run_failure(failure) {}
};

// The most children a stage of this run runs at once: 1 without
// "-parallel", one per online CPU with it.
unsigned step_limit(const run_settings& settings);

// Walks the frames of pattern as walk_frames does and runs one step for
// each (only frames 0 to count - 1 when count is not -1: the frames that an
// earlier stage of this run made), with at most limit children at once.
// Steps begin in index order (so their lines come in index order) and end
// in index order (so their files are committed in index order). Returns the index at which the
// walk ended, which is the number of frames.
//
// With limit 1 each child is waited for and its step ended before the next
// name is looked at: the sequential walk. With a larger limit the next name
// is looked at while earlier children run; when that look ends the walk or
// fails, the earlier steps are ended first and the name is looked at again,
// so the walk ends where, and fails as, a sequential walk would.
//
// Failures: when a step cannot begin, or its child fails, no further step
// begins, the running children are waited for, and the failure with the
// lowest index is thrown; no step after it is ended. When the run is
// interrupted, the signal is passed on to every running child, all of them
// are waited for and the interruption is thrown. No child is left running
// when this returns or throws.
//
// With then, each frame has a second step, begun by then as soon as its
// first step has ended and a child may start (before any new first step),
// so that the second steps of early frames run while later frames have
// their first: the children at once stay at most limit, second steps
// begin and end in index order too, and a second step's failure is
// thrown only after every first step that began has ended (a failing
// first step comes first, as in a run of one stage after the other). When
// a second step fails, no second step begins any more, the first steps go
// on to the walk's end, and its failure is thrown as a second_step_failure
// once they have all ended, so that the caller can say the first stage's
// end before it. No second step begins once a first step has failed.
std::int32_t run_frame_steps(const frame_pattern& pattern, unsigned limit, const step_beginning& begin,
                             std::int32_t count = -1, const follow_beginning& then = nullptr);

// Ends a frame's step once its child has ended: a child that failed, or
// left no output file, fails the step; otherwise, when remove_input, the
// input (this run's own working file) is removed. What a failed run leaves
// is the ledger's to say.
void finish_frame_step(working_ledger& ledger, const std::string& program, const program_outcome& outcome,
                       const std::string& input, const std::string& output, bool remove_input);

}  // namespace reelpack
