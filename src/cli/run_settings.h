// The record that the command line yields and every stage reads.
#pragma once

#include <cstdint>
#include <string>

namespace reelpack {

struct run_settings {
    // -1 none, 0 raw source files, 1 own size, 2 forced to 960x544,
    // 3 forced to 960x128. Conversion sets it to 1 once it has run.
    std::int32_t mode = -1;
    // -1, or the same number as mode for a GIF source; only ever tested
    // for being greater than 0.
    std::int32_t gif = -1;
    // The source's name or frame name pattern as typed; GIF extraction
    // replaces it with "frame-%d.png".
    std::string pattern;
    // The four playback flag bytes of the image header, each 0 or 1.
    std::uint8_t compress = 1;
    std::uint8_t loop = 1;
    std::uint8_t nopreload = 0;
    std::uint8_t slowmode = 0;
    // 1 ("-parallel"): conversion and compression run several frames'
    // children at once, at most one per online CPU. Not part of the image.
    std::uint8_t parallel = 0;
};

}  // namespace reelpack
