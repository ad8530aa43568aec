// An image opened for reading, with reads that never go past the end that
// the file had when it was opened. Every length in the file is checked
// against that size before anything is read or allocated for it.
#pragma once

#include <string>

#include "files/input_file.h"

namespace reelpack {

class image_file : public input_file {
public:
    // Throws run_failure unless name is a readable regular file.
    explicit image_file(const std::string& name) : input_file(name, "an image file") {}
};

}  // namespace reelpack
