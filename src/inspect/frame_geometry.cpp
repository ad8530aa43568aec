#include "inspect/frame_geometry.h"

namespace reelinspect {

std::uint64_t frame_geometry::byte_count() const {
    return std::uint64_t{size.width} * size.height * bytes_per_pixel;
}

std::string frame_geometry::describe() const {
    return describe_size(size) + (bytes_per_pixel == 8 ? " 16-bit" : "");
}

std::string describe_size(frame_size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

namespace {

// One side of "WxH": 1 to max_frame_side, digits only, no leading zero.
std::optional<std::uint32_t> parse_side(std::string_view digits) {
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
    auto height = parse_side(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return frame_size{*width, *height};
}

std::optional<frame_geometry> detect_geometry(std::uint64_t unpacked, const std::optional<frame_size>& option_size) {
    auto fits = [unpacked](frame_size size, unsigned bytes_per_pixel, bool from_option) -> std::optional<frame_geometry> {
        frame_geometry g{size, bytes_per_pixel, from_option};
        if (g.byte_count() == unpacked) return g;
        return std::nullopt;
    };
    if (option_size) {
        for (unsigned bpp : {4u, 8u})
            if (auto g = fits(*option_size, bpp, true)) return g;
    }
    for (unsigned bpp : {4u, 8u})
        for (frame_size screen : {full_screen, lower_strip})
            if (auto g = fits(screen, bpp, false)) return g;
    return std::nullopt;
}

bool is_screen_frame(std::uint64_t unpacked) {
    return unpacked == frame_geometry{full_screen, 4}.byte_count() ||
           unpacked == frame_geometry{lower_strip, 4}.byte_count();
}

}  // namespace reelinspect
