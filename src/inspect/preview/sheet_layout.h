// How many columns a contact sheet of every frame takes so that convert can
// draw it. ImageMagick refuses a picture wider or higher than its Width and
// Height limits, and ends the run when the pixels it holds at once outgrow
// the memory and disk it may use; a sheet of hundreds of frames in rows of
// 4 passes those limits after every tile has been drawn. The limits are the
// ones that "convert -list resource" reports (the system's policy, lowered
// by MAGICK_*_LIMIT variables); a sheet that no number of columns brings
// within them is refused before any frame is drawn.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "inspect/frame_geometry.h"

namespace reelinspect {

inline constexpr std::uint64_t unlimited_resource = std::numeric_limits<std::uint64_t>::max();

// The resources that bound a sheet: pixels each way and in one picture,
// bytes of memory and of disk for the pixels of all pictures held at once;
// and those figures as the listing gives them, for messages.
struct sheet_limits {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t area = 0;
    std::uint64_t memory = 0;
    std::uint64_t disk = 0;
    std::string listed;  // "Width 16KP, Height 16KP, Area 128MP, Memory 256MiB, Disk 1GiB"
};

// The figures of Debian 12's ImageMagick 6 policy, taken for each one that
// the listing does not give.
sheet_limits debian_sheet_limits();

// One amount of the listing: "16KP", "400P", "256MiB", "1.17737MiB",
// "1000000B", "15000", "unlimited" (unlimited_resource). The listing rounds
// an amount with a prefix to a few digits, perhaps upwards, so such an
// amount is taken half a percent lower. Nothing for anything else.
std::optional<std::uint64_t> parse_resource_amount(std::string_view text);

// The limits in the text of "convert -list resource" ("  Width: 16KP" ...);
// the Debian figure for each one that it does not give.
sheet_limits parse_resource_list(std::string_view text);

// The most pixels a sheet may have under limits: convert holds the rows and
// the sheet made of them at once, each pixel in 8 bytes (16-bit samples),
// in memory while a picture stays within the Area limit and memory lasts,
// else on disk. Measured with ImageMagick 6.9.11, the sheet failed once
// it passed about 0.44 of what either holds; 0.4 leaves a margin.
std::uint64_t sheet_pixel_budget(const sheet_limits& limits);

// The largest size a tile of a frame of this size can have: the frame
// shrunk to fit 240x136 in its own shape (never enlarged), at least as wide as the widest
// label ("frame 2147483647"), its 18-row label below, a border of 2.
struct tile_extent {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
tile_extent sheet_tile_bound(frame_size frame);

// The size of a sheet of tiles (each within tile) in rows of columns.
tile_extent sheet_extent(std::int64_t tiles, tile_extent tile, std::int64_t columns);

// True when a sheet of tiles in rows of 4 is no larger than the largest
// sheet that reelinspect draws without --all (32 full-screen tiles under
// their caption line), which it draws without asking for the limits.
bool within_ordinary_sheet(std::int64_t tiles, tile_extent tile);

// The columns for a sheet of tiles under limits: 4 when they fit, else the
// fewest more that do (or, when 4 tiles are already too wide, the most of
// 1 to 3 that do). Nothing when no number of columns fits.
std::optional<std::int64_t> sheet_columns_for(std::int64_t tiles, tile_extent tile, const sheet_limits& limits);

// The most tiles that a sheet can show under limits, in any number of
// columns.
std::int64_t most_sheet_tiles(tile_extent tile, const sheet_limits& limits, std::int64_t up_to);

}  // namespace reelinspect
