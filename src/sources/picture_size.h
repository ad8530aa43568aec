// The width and height of a picture, read in-process from its header (no
// program is started for it), as the converter sees the picture once it has
// turned it upright: a PNG's IHDR, a GIF's logical screen, a JPEG's frame
// header with the sides swapped when its EXIF orientation turns it a
// quarter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace reelpack {

struct picture_size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of the picture in the file name; nothing for another format, a
// header that cannot be read, or a side of 0.
std::optional<picture_size> read_picture_size(const std::string& name);

}  // namespace reelpack
