// An interrupt as the run's failure. Long work (a wait for a child, the
// copy of a large record, a walk over many names) stops early once the run
// has been interrupted (os/interrupt.h records the signal).
#pragma once

namespace reelpack {

// Throws run_failure("interrupted by ...") when a signal has arrived.
void throw_if_interrupted();

}  // namespace reelpack
