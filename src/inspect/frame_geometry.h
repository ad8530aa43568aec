// Frame geometry: which width, height and sample size a frame's unpacked
// byte count stands for. The image stores no geometry, so it is inferred
// from the size alone: the console's two screen sizes are known, and the
// user may name one more with --size WxH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_format.h"

namespace reelinspect {

struct frame_size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr frame_size full_screen{reelpack::screen_width, reelpack::full_height};
inline constexpr frame_size lower_strip{reelpack::screen_width, reelpack::strip_height};

// A frame's pixels: raw interleaved RGBA, 4 bytes a pixel for 8-bit samples
// or 8 bytes a pixel for the 16-bit samples that a 16-bit source gives.
struct frame_geometry {
    frame_size size;
    unsigned bytes_per_pixel = 4;
    bool from_size_option = false;  // matched the --size argument

    std::uint64_t byte_count() const;
    unsigned sample_depth() const { return bytes_per_pixel == 8 ? 16 : 8; }
    // "WxH", or "WxH 16-bit, or two 8-bit frames' worth" for 8
    // bytes a pixel.
    std::string describe() const;
};

// What 8 bytes a pixel may be: the samples of a 16-bit source, or as well
// the bytes of two 8-bit frames run together, as a still image that held
// two pictures gave. The report never says the one without the other.
inline constexpr const char* eight_bytes_a_pixel_text = "16-bit, or two 8-bit frames' worth";

// The largest width or height that --size accepts.
inline constexpr std::uint32_t max_frame_side = 65535;

// Parses "WxH": decimal digits only, no sign, no blanks, no leading zero,
// each side 1 to max_frame_side. Returns nothing for anything else.
std::optional<frame_size> parse_frame_size(std::string_view text);

// The geometries a frame may have, in the order they are tried: the --size
// geometry, when given, at 4 and then 8 bytes a pixel; then the two screen
// sizes at 4 bytes a pixel, then at 8.
std::vector<frame_geometry> geometry_candidates(const std::optional<frame_size>& option_size);

// The position in candidates of the first that a frame of unpacked bytes
// fits. Nothing when none fits.
std::optional<std::size_t> find_geometry(std::uint64_t unpacked, const std::vector<frame_geometry>& candidates);

// "960x544 nor 960x128", for the messages about frames of no known size.
std::string screen_sizes_text(const char* per_pixel = "");

// True for exactly what the console shows without surprise: 960x544 or
// 960x128 at 4 bytes a pixel.
bool is_screen_frame(std::uint64_t unpacked);

// "WxH".
std::string describe_size(frame_size size);

// What to do with a frame of unpacked bytes that fits no geometry, given
// the --size argument, if any: give --size WxH, or, when it was given, why
// that size does not fit ("--size 640x360 takes frames of 921600 bytes, or
// 1843200 with 16-bit samples, not 1000").
std::string unsized_frame_advice(std::uint64_t unpacked, const std::optional<frame_size>& option_size);

}  // namespace reelinspect
