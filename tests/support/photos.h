// Fixtures of photos as a camera or phone writes them: a JPEG whose EXIF
// orientation says how it is to be turned, which ImageMagick 6 cannot
// write (its -orient gives "Undefined" in a JPEG), so exiv2 tags it.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// Sets the EXIF orientation (1 to 8) of the JPEG name in dir with exiv2.
// Throws, saying what to install, when exiv2 is missing or fails.
void tag_orientation(const std::filesystem::path& dir, const std::string& name, int orientation);

}  // namespace e2e
