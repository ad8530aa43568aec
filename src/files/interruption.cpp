#include "files/interruption.h"

namespace reelpack {

namespace {
interruption_check installed = nullptr;
}

void set_interruption_check(interruption_check check) { installed = check; }

void check_interruption() {
    if (installed) installed();
}

}  // namespace reelpack
