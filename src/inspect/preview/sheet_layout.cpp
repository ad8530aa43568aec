/*
 * Reads convert's resource listing into numbers and works out from them how many columns a contact
 * sheet can have. Limits start from the Debian figures and are overwritten by each amount that can
 * be read; a frame's size becomes an upper bound for its tile. The column search then tests sheet
 * sizes against width, height and a pixel budget, and the search for the most tiles repeats that
 * test. No state is kept between calls. An unlimited amount is the largest 64-bit value, so it
 * passes plain comparisons, but it needs its own case before any division.
 */
#include "inspect/preview/sheet_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace reelinspect {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The factor of a prefix: SI ("K", "M" ...) or binary ("Ki", "Mi" ...).
std::optional<double> prefix_factor(std::string_view prefix) {
    if (prefix.empty()) return 1.0;
    static constexpr std::string_view letters = "KMGTPE";
    // The position in letters gives the power: "Mi" is at 1, so 1024^2 = 1048576. Lower-case
    // letters are refused.
    const std::size_t power = letters.find(prefix[0]);
    if (power == std::string_view::npos) return std::nullopt;
    if (prefix.size() == 1) return std::pow(1000.0, static_cast<double>(power + 1));
    if (prefix.size() == 2 && prefix[1] == 'i') return std::pow(1024.0, static_cast<double>(power + 1));
    return std::nullopt;
}

// a * b, or unlimited_resource when it would not fit.
std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b) {
    // Dividing first tells whether the product would wrap without computing it.
    if (a != 0 && b > unlimited_resource / a) return unlimited_resource;
    return a * b;
}

}  // namespace

std::optional<std::uint64_t> parse_resource_amount(std::string_view text) {
    text = trimmed(text);
    if (text == "unlimited") return unlimited_resource;
    std::size_t digits = 0;
    while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.' ||
                                    text[digits] == 'e' || text[digits] == '+' || text[digits] == '-'))
        ++digits;
    // The first character must be a digit, which refuses a sign, a leading point and empty text.
    if (digits == 0 || text[0] < '0' || text[0] > '9') return std::nullopt;
    double number = 0;
    const char* first = text.data();
    auto [end, error] = std::from_chars(first, first + digits, number);
    // The number must use up the whole run: in "1.2.3" reading stops after "1.2", so the text is
    // refused.
    if (error != std::errc() || end != first + digits || !(number >= 0)) return std::nullopt;
    std::string_view unit = text.substr(digits);
    // Only one closing letter goes, so "16KP" leaves "K" and "400P" leaves nothing: a lone P means
    // pixels, not a prefix.
    if (!unit.empty() && (unit.back() == 'P' || unit.back() == 'B')) unit.remove_suffix(1);
    std::optional<double> factor = prefix_factor(unit);
    if (!factor) return std::nullopt;
    // A fraction counts as rounded even without a prefix. "16KP" gives 16 * 1000 * 0.995 = 15920,
    // while "15000" stays as it is.
    const bool exact = unit.empty() && std::floor(number) == number;
    double value = number * *factor * (exact ? 1.0 : 0.995);
    // The bound lies just below 2^64, so the cast below cannot overflow; "16EiB" comes to about
    // 1.835e19 and counts as unlimited.
    if (value >= 1.8e19) return unlimited_resource;
    return static_cast<std::uint64_t>(std::floor(value));
}

sheet_limits debian_sheet_limits() {
    return {16000, 16000, 128000000, std::uint64_t{256} << 20, std::uint64_t{1} << 30,
            "Width 16KP, Height 16KP, Area 128MP, Memory 256MiB, Disk 1GiB"};
}

sheet_limits parse_resource_list(std::string_view text) {
    sheet_limits limits = debian_sheet_limits();
    struct field {
        const char* name;
        std::uint64_t sheet_limits::*value;
        std::string shown;
    };
    // The texts here must match the defaults in debian_sheet_limits, so that a listing without
    // usable lines gives the same listed string.
    field fields[] = {{"Width", &sheet_limits::width, "16KP"},    {"Height", &sheet_limits::height, "16KP"},
                      {"Area", &sheet_limits::area, "128MP"},     {"Memory", &sheet_limits::memory, "256MiB"},
                      {"Disk", &sheet_limits::disk, "1GiB"}};
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        std::optional<std::uint64_t> amount = parse_resource_amount(value);
        // An unreadable amount keeps both the default and its text; a heading such as "Resource
        // limits:" ends here too. If a name comes twice, the last readable amount wins.
        if (!amount) continue;
        for (field& f : fields)
            if (name == f.name) {
                limits.*f.value = *amount;
                f.shown = std::string(value);
            }
    }
    limits.listed.clear();
    for (const field& f : fields)
        limits.listed += (limits.listed.empty() ? "" : ", ") + std::string(f.name) + " " + f.shown;
    return limits;
}

std::uint64_t sheet_pixel_budget(const sheet_limits& limits) {
    constexpr std::uint64_t bytes_per_pixel = 8;
    const std::uint64_t in_memory = std::min(limits.area, limits.memory / bytes_per_pixel);
    const std::uint64_t on_disk = limits.disk / bytes_per_pixel;
    // Tested before the result is used, since an unlimited amount divided by 8 would look like a
    // finite one.
    if (limits.disk == unlimited_resource || (limits.memory == unlimited_resource && limits.area == unlimited_resource))
        return unlimited_resource;
    // Dividing before multiplying keeps this from overflowing. With the Debian figures the disk
    // holds 134217728 pixels against 33554432 in memory, which gives 53687088.
    return std::max(in_memory, on_disk) / 10 * 4;
}

namespace {

// These must agree with the resize, label and border arguments in write_preview.cpp, or the bound
// no longer covers the tiles drawn.
constexpr std::uint64_t tile_frame_width = 240, tile_frame_height = 136;
constexpr std::uint64_t widest_label = 120;  // "frame 2147483647" at 13 points
constexpr std::uint64_t label_height = 18, tile_border = 2;
constexpr std::int64_t usual_columns = 4;

}  // namespace

tile_extent sheet_tile_bound(frame_size frame) {
    // "-resize 240x136>" keeps the frame's shape; its rounding gives no more
    // than the next whole pixel.
    std::uint64_t picture_width = frame.width, picture_height = frame.height;
    if (picture_width > tile_frame_width || picture_height > tile_frame_height) {
        // Cross-multiplying compares the two shapes without fractions and finds the side that
        // reaches its limit first. For 100x1000 that is the height: the width becomes 14599 / 1000
        // = 14, and the label then widens the tile to 124. The divisor is above zero in either
        // branch.
        if (picture_width * tile_frame_height >= picture_height * tile_frame_width) {
            picture_height = (picture_height * tile_frame_width + picture_width - 1) / picture_width;
            picture_width = tile_frame_width;
        } else {
            picture_width = (picture_width * tile_frame_height + picture_height - 1) / picture_height;
            picture_height = tile_frame_height;
        }
    }
    return {std::max(picture_width, widest_label) + 2 * tile_border, picture_height + label_height + 2 * tile_border};
}

tile_extent sheet_extent(std::int64_t tiles, tile_extent tile, std::int64_t columns) {
    if (tiles <= 0 || columns <= 0) return {0, 0};
    const auto across = static_cast<std::uint64_t>(std::min(tiles, columns));
    // Rounds up for a last row that is not full: 405 tiles in 4 columns take 408 / 4 = 102 rows.
    const auto rows = static_cast<std::uint64_t>((tiles + columns - 1) / columns);
    return {saturated_product(across, tile.width), saturated_product(rows, tile.height)};
}

bool within_ordinary_sheet(std::int64_t tiles, tile_extent tile) {
    const tile_extent largest = sheet_extent(32, sheet_tile_bound(full_screen), usual_columns);
    const tile_extent sheet = sheet_extent(tiles, tile, usual_columns);
    constexpr std::uint64_t caption_height = 28;
    // Only the largest sheet gets the caption's height: 8 rows of 158 and 28 make 1292 for a
    // 960x544 screen.
    return sheet.width <= largest.width && sheet.height <= largest.height + caption_height;
}

namespace {

bool sheet_fits(std::int64_t tiles, tile_extent tile, std::int64_t columns, const sheet_limits& limits,
                std::uint64_t budget) {
    const tile_extent sheet = sheet_extent(tiles, tile, columns);
    if (sheet.width > limits.width || sheet.height > limits.height) return false;
    // Dividing the budget gives the same answer as multiplying the sides, without overflow; an
    // empty sheet must not reach the division.
    return sheet.height == 0 || sheet.width <= budget / sheet.height;
}

}  // namespace

std::optional<std::int64_t> sheet_columns_for(std::int64_t tiles, tile_extent tile, const sheet_limits& limits) {
    // With the Debian limits, 405 tiles of 244x158 are 16116 high in 4 columns, over 16000; in 5
    // columns they are 1220x12798, which fits.
    const std::uint64_t budget = sheet_pixel_budget(limits);
    // More columns than tiles, or than the width takes, change nothing.
    std::int64_t widest = tile.width == 0 ? tiles : static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                        limits.width / tile.width, static_cast<std::uint64_t>(tiles)));
    for (std::int64_t columns = usual_columns; columns <= std::max(widest, usual_columns); ++columns)
        if (sheet_fits(tiles, tile, columns, limits, budget)) return columns;
    // Counting down tries the widest sheet first, which has the fewest rows. At a width limit of
    // 600, 3 tiles of 244 need 732, so the answer is 2.
    for (std::int64_t columns = usual_columns - 1; columns >= 1; --columns)
        if (sheet_fits(tiles, tile, columns, limits, budget)) return columns;
    return std::nullopt;
}

std::int64_t most_sheet_tiles(tile_extent tile, const sheet_limits& limits, std::int64_t up_to) {
    // A sheet that fits still fits with a tile less, in the same columns.
    std::int64_t low = 0, high = up_to;
    while (low < high) {
        // The middle is rounded up so that low = middle always moves on; rounded down, it would
        // loop forever once high is low + 1. A result of 0 means that not even one tile fits,
        // since 0 itself is never tested.
        const std::int64_t middle = low + (high - low + 1) / 2;
        if (sheet_columns_for(middle, tile, limits)) low = middle;
        else high = middle - 1;
    }
    return low;
}

}  // namespace reelinspect
