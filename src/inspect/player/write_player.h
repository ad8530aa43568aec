// --player FILE: one HTML page that plays the image in a web browser, in
// its true colours. The page is the file player/player.html, built into
// reelinspect; reelinspect writes it with the image inside, as base64 in
// script elements that the browser does not run, so that the page works
// opened from disk, mailed or put on a web server, and makes no request.
// The page checks and unpacks the image itself, and opens any other image
// that is dropped on it or chosen with its file input, of any size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inspect/frame_geometry.h"
#include "inspect/image_check.h"

namespace reelinspect {

// The largest image that a page holds: its base64 text, a third larger,
// must stay far below the longest string and the largest document that a
// browser takes in.
inline constexpr std::uint64_t player_max_image_bytes = std::uint64_t{256} << 20;

// Image bytes in one script element of the page: 1 MiB of base64 text.
inline constexpr std::size_t player_chunk_bytes = 3 << 18;

// True when the name target ends in ".html" or ".htm", in any case (a name
// that is nothing but the ending has none).
bool is_player_page_name(const std::string& target);

// Refuses, before the image is checked and its report printed, a page that
// cannot be written: a name without the ending, a file that exists, a
// directory that is not there or cannot be written, or an image larger
// than player_max_image_bytes. Throws reelpack::run_failure.
void check_player_target(const reelpack::image_file& file, const std::string& target);

// Refuses, once the image is checked and before anything is written, a
// page of a malformed image. Throws reelpack::run_failure.
void check_player_possible(const reelpack::image_file& file, const check_summary& summary);

// Writes the page of file, which both checks let through. option_size, the
// --size argument, is the size that the page draws frames of its byte
// count at, ahead of the sizes it finds itself. Returns the line that says
// what it wrote ("player: FILE, ..."). Throws reelpack::run_failure.
std::string write_player(const reelpack::image_file& file, const std::string& target,
                         const std::optional<frame_size>& option_size);

}  // namespace reelinspect
