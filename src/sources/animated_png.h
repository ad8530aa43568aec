// Animated PNG files, which ImageMagick reads as a still PNG: only the first
// frame (the default image) and no word that there were more.
#pragma once

#include <string>

namespace reelpack {

// True when name is a PNG with an animation control (acTL) chunk before its
// first image data (IDAT), which is what makes a PNG animated. Reads the
// chunk headers only; false for whatever cannot be read or is no PNG.
bool is_animated_png(const std::string& name);

// Refuses, with run_failure, a source of a GIF run that is an animated PNG:
// the run would pack its first frame alone. Does nothing for other files.
void refuse_animated_png(const std::string& source);

}  // namespace reelpack
