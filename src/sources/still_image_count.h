// How many images a still image file holds, where that can be told cheaply
// from the file's own structure: the frames of a GIF, the pictures of an
// icon or cursor, the pages of a TIFF. Conversion packs only the first, so
// a still that holds more was probably meant as an animation; the tally of
// such stills ends in one warning.
#pragma once

#include <cstdint>
#include <string>

namespace reelpack {

// The number of images in the file name as far as it can be told without
// decoding any of them: a GIF's frames, an ICO's or CUR's directory entries,
// a TIFF's image directories (at most tiff_directory_limit of them). 1 for
// any other file, and for one that cannot be read or makes no sense.
std::int64_t still_image_count(const std::string& name);

inline constexpr std::int64_t tiff_directory_limit = 1024;

// Counts the stills of a conversion stage and those of them that held more
// than one image, keeping the first of those. Stills are noted in index
// order.
class several_images_tally {
public:
    void note(const std::string& still, std::int64_t images);

    // One warning, held until the run has succeeded, when a still held more
    // than one image; nothing otherwise.
    void warn() const;

private:
    std::int64_t stills_ = 0;
    std::int64_t several_ = 0;
    std::string first_;
    std::int64_t first_images_ = 0;
};

}  // namespace reelpack
