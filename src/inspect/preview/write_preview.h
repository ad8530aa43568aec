// --preview FILE: what the animation looks like, before it is copied to the
// console. When FILE ends in ".gif", an animated GIF of the frames (the
// first 1000, or all with --all) at half the screen's size, each frame
// replacing the one before it whole; when it ends in ".png", a contact
// sheet of up to 32 frames spread over the image (all with --all) in rows
// of 4, each labelled with its frame index, and, when it shows fewer than
// the image holds, a line that says how many of how many. A sheet of every
// frame that rows of 4 would make larger than convert can draw takes more
// columns; one that no columns bring within convert's limits is refused,
// like a missing font or directory, before any frame is drawn. Transparent
// pixels show on a grey checkerboard in both, as the console shows them
// over whatever lies behind. Any other name is refused: the preview is
// never written in a format that its name does not say.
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
// The font of the sheet's text, by the name that convert knows it under
// (Debian: fonts-dejavu-core).
inline constexpr const char* sheet_font = "DejaVu-Sans";
// Its file, which the Windows release brings in its tools folder: there
// convert knows no font by name, and is given the file instead.
inline constexpr const char* sheet_font_file = "DejaVuSans.ttf";

enum class preview_kind {
    animation,  // FILE ends in ".gif", in any case
    sheet,      // FILE ends in ".png", in any case
    unknown,    // anything else: refused
};

// What the name target asks for, by its ending (a name that is nothing
// but the ending, ".png", has none).
preview_kind preview_kind_of(const std::string& target);

// The endings that a preview may have, for the message that refuses others.
extern const char* const preview_endings_text;

// The frame indexes a preview of records frames shows: every one with
// all; else for a GIF the first gif_max_frames, and for a sheet at most
// sheet_max_frames, spread evenly from the first to the last.
std::vector<std::int64_t> preview_frames(std::int64_t records, preview_kind kind, bool all = false);

// What a preview shows and how, settled before any frame is drawn.
struct preview_plan {
    std::string target;
    preview_kind kind = preview_kind::unknown;
    std::vector<std::int64_t> frames;  // as preview_frames gives them
    std::int64_t columns = sheet_columns;
};

// Checks what can be checked before the work of a preview of the image
// that summary describes (well-formed, every frame with a geometry) at
// target, which must be of a known kind, and plans it: target's directory
// must exist; a sheet needs its font, and the columns that keep it within
// what convert here can draw (asked of "convert -list resource" when the
// sheet is larger than one without all). Throws reelpack::run_failure.
preview_plan plan_preview(const check_summary& summary, const std::string& target, bool all);

// Writes the preview of file as planned. Returns the line that says what
// it wrote ("preview: FILE, ..."). Throws reelpack::run_failure.
std::string write_preview(const reelpack::image_file& file, const check_summary& summary, const preview_plan& plan);

}  // namespace reelinspect
