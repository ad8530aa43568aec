#include "sources/picture_size.h"

#include <vector>

#include "console/run_failure.h"
#include "files/input_file.h"
#include "sources/header_bytes.h"

namespace reelpack {

namespace {

// The orientation (1 to 8) in an EXIF block: "Exif\0\0", then a TIFF
// header and its first image directory, whose tag 0x0112 holds it. 1 (as
// stored) when there is none.
int exif_orientation(const std::vector<std::uint8_t>& exif) {
    const std::size_t base = 6;
    if (!starts_with(exif, std::string("Exif\0\0", 6)) || exif.size() < base + 8) return 1;
    const bool little = exif[base] == 'I';
    if (!little && exif[base] != 'M') return 1;
    auto number = [&](std::size_t offset, std::size_t size) {
        return little ? little_endian(exif, base + offset, size) : big_endian(exif, base + offset, size);
    };
    std::size_t directory = number(4, 4);
    std::uint32_t entries = number(directory, 2);
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::size_t entry = directory + 2 + 12 * std::size_t{i};
        if (base + entry + 12 > exif.size()) break;
        if (number(entry, 2) == 0x0112 && number(entry + 2, 2) == 3) return static_cast<int>(number(entry + 8, 2));
    }
    return 1;
}

// A JPEG's markers from its start to the first frame header (SOF0 to
// SOF15 but DHT, JPG and DAC), which holds height and width; an APP1 EXIF
// block before it may turn the picture. Each step moves on by a segment, so
// the walk ends at the end of the file.
std::optional<picture_size> jpeg_size(const input_file& file) {
    int orientation = 1;
    std::uint64_t offset = 2;
    for (;;) {
        std::vector<std::uint8_t> marker = header_bytes(file, offset, 4);
        if (marker.size() < 4 || marker[0] != 0xff) return std::nullopt;
        const std::uint8_t type = marker[1];
        if (type == 0xff) {  // a fill byte
            ++offset;
            continue;
        }
        const std::uint32_t length = big_endian(marker, 2, 2);
        if (type == 0xd8 || type == 0x01 || (type >= 0xd0 && type <= 0xd7)) {  // no length field
            offset += 2;
            continue;
        }
        if (length < 2 || type == 0xd9 || type == 0xda) return std::nullopt;
        if (type >= 0xc0 && type <= 0xcf && type != 0xc4 && type != 0xc8 && type != 0xcc) {
            std::vector<std::uint8_t> frame = header_bytes(file, offset + 4, 5);
            picture_size size{big_endian(frame, 3, 2), big_endian(frame, 1, 2)};
            if (size.width == 0 || size.height == 0) return std::nullopt;
            if (orientation >= 5 && orientation <= 8) std::swap(size.width, size.height);
            return size;
        }
        if (type == 0xe1 && orientation == 1) orientation = exif_orientation(header_bytes(file, offset + 4, length - 2));
        offset += 2 + std::uint64_t{length};
    }
}

}  // namespace

std::optional<picture_size> read_picture_size(const std::string& name) {
    std::optional<input_file> file;
    try {
        file.emplace(name);
    } catch (const run_failure&) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> header = header_bytes(*file, 0, 24);
    picture_size size;
    if (starts_with(header, "\x89PNG\r\n\x1a\n") && big_endian(header, 12, 4) == 0x49484452)  // "IHDR"
        size = {big_endian(header, 16, 4), big_endian(header, 20, 4)};
    else if (starts_with(header, "GIF87a") || starts_with(header, "GIF89a"))
        size = {little_endian(header, 6, 2), little_endian(header, 8, 2)};
    else if (starts_with(header, "\xff\xd8"))
        return jpeg_size(*file);
    if (size.width == 0 || size.height == 0) return std::nullopt;
    return size;
}

}  // namespace reelpack
