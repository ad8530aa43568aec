// One frame turned into a picture by ImageMagick's convert: the frame's raw
// RGBA bytes go to convert's standard input, and convert writes the picture
// to a file that we opened, so that no name of the user's is ever read by
// convert as a format, a frame range or a scene number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "inspect/frame_geometry.h"

namespace reelinspect {

inline constexpr const char* converter_program = "convert";

// Where one frame's data lies and how to read it.
struct frame_location {
    std::int64_t index = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t stored = 0;
    bool compressed = false;
};

// The argument vector after "convert": read geometry's raw RGBA from
// standard input, apply operations, write output ("PNG32:-" and the like).
std::vector<std::string> frame_converter_args(const frame_geometry& geometry,
                                              const std::vector<std::string>& operations,
                                              const std::string& output);

// The exact picture format for extraction: 8-bit RGBA PNG, or 16-bit RGBA
// PNG for 8 bytes a pixel, so that every sample survives.
std::string exact_png_output(const frame_geometry& geometry);

// Streams the frame into convert with those arguments; convert writes to
// output_fd. Throws reelpack::run_failure when convert cannot be started,
// fails, stops reading early, or when the frame is not what the check found.
void convert_frame(const reelpack::image_file& file, const frame_location& frame, const frame_geometry& geometry,
                   const std::vector<std::string>& operations, const std::string& output, int output_fd);

}  // namespace reelinspect
