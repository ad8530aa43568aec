// The converter's arguments for turning one picture into a raw frame of
// the run's size and fitting.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/run_settings.h"
#include "sources/picture_size.h"

namespace reelpack {

// The arguments after the program name that make convert write source as
// the raw frame output. size is the source's size where it is known (only
// -crop uses it, for a picture too long and thin to scale whole).
std::vector<std::string> conversion_arguments(const run_settings& settings, const std::string& source,
                                              const std::string& output, const std::optional<picture_size>& size);

}  // namespace reelpack
