// The failure that ends a run. Code that only fails needs this header, not
// the printers of messages.h, which report it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace reelpack {

// A failure that ends the run with the tool's failure status. The text says
// what went wrong and where; the program's name is added when it is reported.
// A failure may carry a hint: what the user may do about it, when the
// failure has a likely cause. It is reported on a line of its own after the
// error line.
struct run_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
    run_failure(const std::string& text, std::string hint_text)
        : std::runtime_error(text), hint(std::move(hint_text)) {}
    std::string hint;  // empty when there is none
};

}  // namespace reelpack
