/*
 * Turns a recorded interrupting signal into a thrown run_failure; 0 means no signal came.
 */
#include "files/interruption.h"

#include "console/run_failure.h"
#include "os/interrupt.h"

namespace reelpack {

void throw_if_interrupted() {
    int s = interrupting_signal();
    if (s == 0) return;
    throw run_failure(interruption_text(s));
}

}  // namespace reelpack
