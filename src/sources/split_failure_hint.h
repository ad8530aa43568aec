// The hint after convert failed to split a GIF into frames: what most
// likely stopped it, as far as the tool can tell after the fact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sources/gif_reader.h"

namespace reelpack {

// The hint for the GIF gif, read as reading found it, when the working
// directory's file system has free_bytes left (nothing when unknown):
// - a GIF that giflib does not read whole, to its trailer without error,
//   "looks damaged", with what the reader found;
// - where less room is left than one more split frame of the canvas needs
//   (up to 64 MiB), the disk is full (convert says only that it could not
//   write a frame): the hint says how much room is left;
// - otherwise ImageMagick's resource limits (memory, disk, time, width or
//   height) are the likely cause.
std::string split_failure_hint(const std::string& gif, const gif_reading& reading,
                               std::optional<std::uint64_t> free_bytes);

// The same for the GIF of a split that has just failed: its pixels are
// decoded (which a failed run can afford) and the working directory's
// free space is taken while the split frames still stand.
std::string split_failure_hint(const std::string& gif);

}  // namespace reelpack
