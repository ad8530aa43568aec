// Files built byte by byte in the tests, for what ImageMagick does not
// write: GIFs with or without timing blocks, stray bytes and damage, and
// animated PNGs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hand_made {

// The pieces of a GIF of 1x1 frames, in order: the header with a palette of
// two colours (black, white), then for each frame its timing block (when
// it has a delay) and its image, then the trailer. Joined, they are the
// GIF; a test may put bytes between them, or cut them short.
std::vector<std::string> gif_pieces(const std::vector<std::optional<int>>& delays);
// A graphic control block with delay, in hundredths of a second.
std::string gif_timing_block(int delay);
// The image of one 1x1 frame whose image data is data (the code size byte,
// sub-blocks and their end), by default one pixel of colour 0.
std::string gif_image(const std::string& data = std::string("\x02\x02\x44\x01\x00", 5));
std::string joined(const std::vector<std::string>& pieces);

// A PNG chunk: length, type, data and CRC.
std::string png_chunk(const std::string& type, const std::string& data);
// A PNG of w x h RGB pixels of one colour; with frames more than one, an
// animated PNG (acTL, fcTL, fdAT), each frame of another colour, shown for
// a tenth of a second.
std::string animated_png(int w, int h, int frames);
// The chunks of a PNG (without its signature), each as png_chunk made it.
std::vector<std::string> png_chunks(const std::string& png);

}  // namespace hand_made
