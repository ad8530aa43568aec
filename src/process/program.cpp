// The parts of starting programs that are the same on every platform.
#include "process/program.h"

#include "files/interruption.h"
#include "os/interrupt.h"

namespace reelpack {

program_outcome wait_program_ticking(child_handle child, std::chrono::milliseconds period,
                                     const std::function<void()>& tick) {
    using clock = std::chrono::steady_clock;
    auto next_tick = clock::now() + period;
    for (;;) {
        // Once the run is interrupted no tick comes: the wait is for the
        // child's end alone.
        const clock::time_point deadline = interrupting_signal() == 0 ? next_tick : clock::time_point::max();
        if (std::optional<program_outcome> outcome = wait_program_until(child, deadline)) {
            throw_if_interrupted();
            return *outcome;
        }
        if (interrupting_signal() != 0) continue;
        try {
            tick();
        } catch (...) {
            stop_program(child);
            throw;
        }
        next_tick = clock::now() + period;
    }
}

bool succeeded(const program_outcome& outcome) { return outcome.exited && outcome.exit_code == 0; }

program_outcome run_program(const program_command& command, const std::vector<std::string>& args,
                            const program_io& io) {
    return wait_program(start_program(command, args, io).child);
}

}  // namespace reelpack
