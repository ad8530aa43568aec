// The fixed names of the files that a run works with in the current
// directory, and the reading of their numbered names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelpack {

// The image, written last.
inline constexpr const char* image_file_name = "boot_animation.img";

// A name that GIF runs keep reserved: a GIF run refuses to start where it
// exists (earlier versions wrote the coalesced animation there). Then the
// converter's output name for the split, and the names of the split frames.
inline constexpr const char* coalesced_gif_name = "temp.gif";
inline constexpr const char* split_output_name = "frame.png";
inline constexpr const char* split_frame_pattern = "frame-%d.png";
inline constexpr std::string_view split_frame_prefix = "frame-", split_frame_suffix = ".png";

// The raw frames that conversion writes, and the suffix of a compressed frame.
inline constexpr const char* raw_frame_pattern = "frame_%d.rgba";
inline constexpr std::string_view raw_frame_prefix = "frame_", raw_frame_suffix = ".rgba";
inline constexpr const char* compressed_suffix = ".gz";

// The name with its ASCII letters in lower case. Working names are matched
// without regard to case: on a file system that ignores case (Windows, or
// a FAT memory card), "Frame-3.PNG" is the file that the split would write
// as frame-3.png. Refusing such a name on other systems too is the safe side.
std::string lower_case_name(std::string name);

// The number N of a name that is prefix, N and suffix, with N in decimal
// without leading zeros, as the programs write the numbered working names
// ("frame-12.png" with "frame-" and ".png" gives 12); nothing for any other
// name. A number too large for 64 bits gives UINT64_MAX. Letters are
// compared as they are: a caller that ignores case lowers the name first.
std::optional<std::uint64_t> working_name_number(std::string_view name, std::string_view prefix,
                                                 std::string_view suffix);

}  // namespace reelpack
