// The record that the command line yields and every stage reads. It is the
// plain record of the command line: no stage changes it.
#pragma once

#include <cstdint>
#include <string>

namespace reelpack {

// What the source is.
enum class input_kind {
    raw_frames,    // "-r": raw frames, packed as they are
    still_images,  // "-p", "-sp", "-lp": a numbered series of still images
    gif,           // "-g", "-sg", "-lg": one animated GIF
};

// The size that conversion gives the frames of images.
enum class frame_size {
    own,     // "-p", "-g": the source's own size
    screen,  // "-sp", "-sg": forced to 960x544
    strip,   // "-lp", "-lg": forced to 960x128
};

struct run_settings {
    input_kind input = input_kind::raw_frames;
    frame_size size = frame_size::own;
    // The GIF's name, or the frame name pattern of the series, as typed.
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

// True when the frames are images that conversion turns into raw frames.
inline bool converted(const run_settings& settings) { return settings.input != input_kind::raw_frames; }

}  // namespace reelpack
