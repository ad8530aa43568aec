/*
 * Matches a frame's unpacked byte count against a short ordered list of width, height and sample
 * size, by plain equality of the products. geometry_candidates builds the list and find_geometry
 * answers with a position in it, so a caller must keep the list to turn the answer back into a
 * geometry. No state is kept here; where two entries have the same byte count, the order of the
 * list alone decides.
 */
#include "inspect/frame_geometry.h"

namespace reelinspect {

std::uint64_t frame_geometry::byte_count() const {
    // The first factor is widened so that the whole product is 64-bit: 65535 * 65535 * 8 is
    // 34358689800, more than 32 bits hold.
    return std::uint64_t{size.width} * size.height * bytes_per_pixel;
}

std::string frame_geometry::describe() const {
    return describe_size(size) + (bytes_per_pixel == 8 ? std::string(" ") + eight_bytes_a_pixel_text : "");
}

std::string describe_size(frame_size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string unsized_frame_advice(std::uint64_t unpacked, const std::optional<frame_size>& option_size) {
    if (!option_size) return "give --size WxH";
    // For 1000 bytes the advice asks for a W*H of 250; 1001 is no multiple of 4, so none of 8
    // either.
    return "--size " + describe_size(*option_size) + " takes frames of " +
           std::to_string(frame_geometry{*option_size, 4}.byte_count()) + " bytes, or " +
           std::to_string(frame_geometry{*option_size, 8}.byte_count()) + " with 16-bit samples, not " +
           std::to_string(unpacked) + (unpacked % 4 == 0 ? "; give a WxH whose W*H is " + std::to_string(unpacked / 4)
                                                         : ", and no WxH of 4 or 8 bytes a pixel does");
}

namespace {

// One side of "WxH": 1 to max_frame_side, digits only, no leading zero.
std::optional<std::uint32_t> parse_side(std::string_view digits) {
    // Five digits are enough for max_frame_side, and even 99999 cannot overflow value, so one
    // range test after the loop will do.
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > max_frame_side) return std::nullopt;
    return value;
}

}  // namespace

std::optional<frame_size> parse_frame_size(std::string_view text) {
    std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto width = parse_side(text.substr(0, x));
    // The split is at the first x: "10x10x10" leaves "10x10" as the height, which parse_side
    // rejects at its x.
    auto height = parse_side(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return frame_size{*width, *height};
}

std::vector<frame_geometry> geometry_candidates(const std::optional<frame_size>& option_size) {
    std::vector<frame_geometry> candidates;
    if (option_size) {
        for (unsigned bpp : {4u, 8u}) candidates.push_back(frame_geometry{*option_size, bpp, true});
    }
    // Sample size is the outer loop, so both screens at 4 bytes come before either at 8.
    for (unsigned bpp : {4u, 8u})
        for (frame_size screen : {full_screen, lower_strip}) candidates.push_back(frame_geometry{screen, bpp, false});
    return candidates;
}

std::optional<std::size_t> find_geometry(std::uint64_t unpacked, const std::vector<frame_geometry>& candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].byte_count() == unpacked) return i;
    return std::nullopt;
}

std::string screen_sizes_text(const char* per_pixel) {
    return describe_size(full_screen) + per_pixel + " nor " + describe_size(lower_strip) + per_pixel;
}

bool is_screen_frame(std::uint64_t unpacked) {
    return reelpack::is_screen_frame_size(unpacked);
}

}  // namespace reelinspect
