// The layout of boot_animation.img, written once for every reader and writer.
//
// Every integer wider than a byte is a signed 32-bit little-endian value.
// Header and records follow one another with no gap and no alignment; the
// file holds no magic number, version, checksum, trailer or geometry.
//
//   image_header, at offset 0, 8 bytes:
//     offset 0  size 4  last_frame  index of the last record (records - 1);
//                                   0 for one record and for none
//     offset 4  size 1  loop        1 repeat, 0 show once ("-noloop")
//     offset 5  size 1  compress    1 every record's data is a gzip file,
//                                   0 raw frame bytes ("-nocompress")
//     offset 6  size 1  nopreload   0 load to RAM first, 1 read from the file
//     offset 7  size 1  slowmode    0 normal playback, 1 slower but stable
//
//   frame_record, one per frame in index order, the first at offset 8:
//     offset 0  size 4       length  number of data bytes, 0 to 2^31 - 1
//     offset 4  size length  data    the frame's record file, unchanged
//
// The file ends right after the data of the last record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace reelpack {

// The console's screen, and the strip at its bottom that a frame may fill
// instead: a frame is one of these, as 4-byte RGBA pixels. Both tools take
// the two sizes from here, and every byte count and text derives from them.
inline constexpr std::uint32_t screen_width = 960;
inline constexpr std::uint32_t full_height = 544;
inline constexpr std::uint32_t strip_height = 128;
inline constexpr std::uint32_t screen_pixel_bytes = 4;

// The raw bytes of a frame of the whole screen and of the strip.
inline constexpr std::uint64_t screen_frame_bytes = std::uint64_t{screen_width} * full_height * screen_pixel_bytes;
inline constexpr std::uint64_t strip_frame_bytes = std::uint64_t{screen_width} * strip_height * screen_pixel_bytes;

inline constexpr bool is_screen_frame_size(std::uint64_t bytes) {
    return bytes == screen_frame_bytes || bytes == strip_frame_bytes;
}

// "WxH", as the converter's geometry arguments and the messages write a
// size (the screen's is 960x544).
inline std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

inline constexpr std::size_t image_header_size = 8;
inline constexpr std::size_t last_frame_offset = 0;
inline constexpr std::size_t loop_offset = 4;
inline constexpr std::size_t compress_offset = 5;
inline constexpr std::size_t nopreload_offset = 6;
inline constexpr std::size_t slowmode_offset = 7;
inline constexpr std::size_t record_length_size = 4;

// The largest record length the signed 32-bit field holds (the largest
// frame index, max_frame_index, is that of the names).
inline constexpr std::int64_t max_record_length = INT32_MAX;

struct image_header {
    std::int32_t last_frame = 0;
    std::uint8_t loop = 1;
    std::uint8_t compress = 1;
    std::uint8_t nopreload = 0;
    std::uint8_t slowmode = 0;
};

// The four playback flag bytes, in the order of the header: the field's
// name, its offset and its member. Every reader and writer goes through it.
struct header_flag {
    const char* name;
    std::size_t offset;
    std::uint8_t image_header::*member;
};
inline constexpr header_flag header_flags[] = {
    {"loop", loop_offset, &image_header::loop},
    {"compress", compress_offset, &image_header::compress},
    {"nopreload", nopreload_offset, &image_header::nopreload},
    {"slowmode", slowmode_offset, &image_header::slowmode},
};

// Writes value as 4 little-endian bytes at out[0..3].
inline void put_le32(std::uint8_t* out, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
    out[3] = static_cast<std::uint8_t>(bits >> 24);
}

// Reads 4 little-endian bytes at in[0..3] as a signed 32-bit value.
inline std::int32_t get_le32(const std::uint8_t* in) {
    std::uint32_t bits = static_cast<std::uint32_t>(in[0]) |
                         static_cast<std::uint32_t>(in[1]) << 8 |
                         static_cast<std::uint32_t>(in[2]) << 16 |
                         static_cast<std::uint32_t>(in[3]) << 24;
    return static_cast<std::int32_t>(bits);
}

// The 8 header bytes, field by field.
inline std::array<std::uint8_t, image_header_size> encode_image_header(const image_header& h) {
    std::array<std::uint8_t, image_header_size> bytes{};
    put_le32(bytes.data() + last_frame_offset, h.last_frame);
    for (const header_flag& flag : header_flags) bytes[flag.offset] = h.*(flag.member);
    return bytes;
}

inline image_header decode_image_header(const std::uint8_t* bytes) {
    image_header h;
    h.last_frame = get_le32(bytes + last_frame_offset);
    for (const header_flag& flag : header_flags) h.*(flag.member) = bytes[flag.offset];
    return h;
}

}  // namespace reelpack
