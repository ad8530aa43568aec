/*
 * Builds small GIF and PNG files byte by byte, without an image library, so that their exact
 * blocks are known. For a PNG, frame_rows gives the pixels, zlib_stored wraps them, png_chunk adds
 * length and checksum, and animated_png sets the order. gif_pieces keeps a GIF's blocks apart, so
 * that a caller can change some before joined makes the file; png_chunks cuts up a finished PNG.
 */
#include "support/hand_made.h"

#include <algorithm>

namespace hand_made {

namespace {

// Low byte first, as GIF and stored deflate blocks need: 258 gives 02 01. PNG needs be32's
// opposite order.
std::string le16(int v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>(v & 0xff)};
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial goes
        // in only then.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// A zlib stream of data in stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& data) {
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // The body runs once even for empty data, since the stream needs a final block. 70000 bytes
    // make two: 65535, then 4465 marked last.
    do {
        std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
        bool last = at + n == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += le16(static_cast<int>(n));
        out += le16(static_cast<int>(~n & 0xffff));
        out += data.substr(at, n);
        at += n;
    } while (at < data.size());
    // Adler-32 of the uncompressed data, with b in the high half.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return out + be32((b << 16) | a);
}

// The filtered rows of a w x h RGB frame of one colour.
std::string frame_rows(int w, int h, int seed) {
    std::string rows;
    for (int y = 0; y < h; ++y) {
        // Each row starts with filter type 0, so its pixels stand unchanged.
        rows += '\0';
        for (int x = 0; x < w; ++x) {
            rows += static_cast<char>(seed * 90 % 256);
            rows += static_cast<char>((seed * 50 + 30) % 256);
            // Negative from seed 4 on, yet the cast wraps it into a byte: -25 becomes 231.
            rows += static_cast<char>((255 - seed * 70) % 256);
        }
    }
    return rows;
}

std::string frame_control(std::uint32_t sequence, int w, int h) {
    return be32(sequence) + be32(static_cast<std::uint32_t>(w)) + be32(static_cast<std::uint32_t>(h)) + be32(0) +
           be32(0) + std::string("\x00\x01\x00\x0a\x00\x00", 6);
}

}  // namespace

std::string gif_timing_block(int delay) {
    // The explicit length keeps the trailing zero byte, which a plain literal would lose.
    std::string block("\x21\xf9\x04\x00", 4);
    block += le16(delay);
    block.append(2, '\0');
    return block;
}

std::string gif_image(const std::string& data) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely of an
    // overlapping copy in the chain of + (-Wrestrict in libstdc++).
    std::string image(1, '\x2c');
    for (int field : {0, 0, 1, 1}) image += le16(field);
    image += '\0';
    image += data;
    return image;
}

std::vector<std::string> gif_pieces(const std::vector<std::optional<int>>& delays) {
    std::vector<std::string> pieces;
    pieces.push_back("GIF89a" + le16(1) + le16(1) + "\x80" + std::string(2, '\0') + std::string(3, '\0') +
                     std::string(3, '\xff'));
    for (const std::optional<int>& delay : delays) {
        // An empty delay leaves the block out, while 0 still writes one: {5, nullopt} gives five
        // pieces, header and trailer included.
        if (delay) pieces.push_back(gif_timing_block(*delay));
        pieces.push_back(gif_image());
    }
    pieces.push_back(";");
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
}

std::string png_chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

std::string animated_png(int w, int h, int frames) {
    std::string png = "\x89PNG\r\n\x1a\n";
    png += png_chunk("IHDR", be32(static_cast<std::uint32_t>(w)) + be32(static_cast<std::uint32_t>(h)) +
                                 std::string("\x08\x02\x00\x00\x00", 5));
    std::uint32_t sequence = 0;
    if (frames > 1) {
        png += png_chunk("acTL", be32(static_cast<std::uint32_t>(frames)) + be32(0));
        png += png_chunk("fcTL", frame_control(sequence++, w, h));
    }
    png += png_chunk("IDAT", zlib_stored(frame_rows(w, h, 0)));
    for (int f = 1; f < frames; ++f) {
        png += png_chunk("fcTL", frame_control(sequence++, w, h));
        // Both chunk types draw on one counter: with three frames, fcTL takes 0, 1 and 3, and fdAT
        // 2 and 4.
        png += png_chunk("fdAT", be32(sequence++) + zlib_stored(frame_rows(w, h, f)));
    }
    return png + png_chunk("IEND", "");
}

std::vector<std::string> png_chunks(const std::string& png) {
    std::vector<std::string> chunks;
    // Skips the signature, which is not among the chunks returned.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
        std::uint32_t length = (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
        chunks.push_back(png.substr(at, 12 + length));
        at += 12 + length;
    }
    return chunks;
}

}  // namespace hand_made
