// The fixed names of the files that a run works with in the current
// directory.
#pragma once

namespace reelpack {

// The image, written last.
inline constexpr const char* image_file_name = "boot_animation.img";

// A name that GIF runs keep reserved: a GIF run refuses to start where it
// exists (earlier versions wrote the coalesced animation there). Then the
// converter's output name for the split, and the names of the split frames.
inline constexpr const char* coalesced_gif_name = "temp.gif";
inline constexpr const char* split_output_name = "frame.png";
inline constexpr const char* split_frame_pattern = "frame-%d.png";

// The raw frames that conversion writes, and the suffix of a compressed frame.
inline constexpr const char* raw_frame_pattern = "frame_%d.rgba";
inline constexpr const char* compressed_suffix = ".gz";

}  // namespace reelpack
