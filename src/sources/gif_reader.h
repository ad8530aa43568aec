// What giflib finds in a GIF, read in-process through the run's file layer
// (no program is started for it): the canvas, each frame's delay and, when
// the reader cannot go on to the trailer, where and why it stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reelpack {

struct gif_reading {
    // giflib took the file's header and screen descriptor: it starts as a
    // GIF does.
    bool is_gif = false;
    int width = 0;   // of the canvas
    int height = 0;
    // One entry for each frame read whole, in order: its delay in
    // hundredths of a second as its graphic control block stores it, or
    // nothing for a frame with no such block just before it.
    std::vector<std::optional<int>> delays;
    // Empty when the reader went on to the trailer; otherwise why it
    // stopped where it did, in words for a message ("the file ends before
    // the GIF's trailer").
    std::string stopped;
    // Bytes between blocks that start no block. ImageMagick passes over
    // them and reads the frames after them, and so does this reader; they
    // still mean that the file was damaged.
    std::int64_t stray_bytes = 0;
    std::uint64_t first_stray_offset = 0;

    // True when giflib read the whole file, to its trailer, without error.
    bool whole() const { return is_gif && stopped.empty() && stray_bytes == 0; }
};

// How far each frame is read: its records only (cheap: the image data is
// skipped undecoded), or its pixels too, each checked against its palette.
enum class gif_depth { records, pixels };

// Reads the GIF name as far as it can be read. Never throws for what the
// file holds or for a file that cannot be opened (is_gif stays false and
// stopped says why).
gif_reading read_gif(const std::string& name, gif_depth depth);

}  // namespace reelpack
