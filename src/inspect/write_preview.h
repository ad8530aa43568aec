// --preview FILE: what the animation looks like, before it is copied to the
// console. An animated GIF of the frames (the first 1000 at most) at half
// the screen's size, or, when FILE ends in ".png" (in any case), a contact
// sheet of up to 32 frames in rows of 4.
// The pictures are made by convert, a frame at a time from raw RGBA on its
// standard input, in a private scratch directory beside FILE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/image_check.h"

namespace reelinspect {

inline constexpr std::int64_t sheet_columns = 4;
inline constexpr std::int64_t sheet_max_frames = 32;
inline constexpr std::int64_t gif_max_frames = 1000;
inline constexpr int gif_delay_centiseconds = 4;  // 25 frames a second

// True when target names a contact sheet rather than a GIF: it ends in
// ".png", in upper or lower case or a mix.
bool preview_is_sheet(const std::string& target);

// The frame indexes a preview of records frames shows: for a GIF the first
// gif_max_frames; for a sheet at most sheet_max_frames, spread evenly from
// the first to the last.
std::vector<std::int64_t> preview_frames(std::int64_t records, bool sheet);

// Writes the preview of file, which check_image found well-formed, giving
// summary; every frame must have a geometry. Returns the line that says
// what it wrote ("preview: FILE, ..."). Throws reelpack::run_failure.
std::string write_preview(const image_file& file, const check_summary& summary, const std::string& target);

}  // namespace reelinspect
