// The parts of starting programs that are the same on every platform.
#include "process/program.h"

namespace reelpack {

bool succeeded(const program_outcome& outcome) { return outcome.exited && outcome.exit_code == 0; }

program_outcome run_program(const std::string& program, const std::vector<std::string>& args,
                            const program_io& io) {
    return wait_program(start_program(program, args, io).child);
}

}  // namespace reelpack
