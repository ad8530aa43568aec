// Hand-made boot animation images for the reelinspect tests: little-endian
// fields, gzip data made with zlib, and records put together byte by byte.
#pragma once

#include "support/scratch_files.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace inspect_fixtures {

inline std::string le32(std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
    return s;
}

// The 8 header bytes.
inline std::string header(std::int32_t last_frame, std::uint8_t loop = 1, std::uint8_t compress = 1,
                          std::uint8_t nopreload = 0, std::uint8_t slowmode = 0) {
    return le32(last_frame) + static_cast<char>(loop) + static_cast<char>(compress) + static_cast<char>(nopreload) +
           static_cast<char>(slowmode);
}

// A record: the length field, then the data.
inline std::string record(const std::string& data) { return le32(static_cast<std::int32_t>(data.size())) + data; }

// A whole image: the header with last_frame = records - 1 (0 for none).
inline std::string image(const std::vector<std::string>& datas, std::uint8_t compress) {
    std::string bytes = header(datas.empty() ? 0 : static_cast<std::int32_t>(datas.size()) - 1, 1, compress);
    for (const auto& d : datas) bytes += record(d);
    return bytes;
}

// One gzip member of data, made by zlib.
inline std::string gzip_member(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// Frame bytes that vary from pixel to pixel, chosen by seed.
inline std::string pattern_bytes(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Runs of similar bytes, so that the data compresses somewhat.
        s[i] = static_cast<char>((i / 64 + (x >> 28)) & 0xff);
    }
    return s;
}

// bytes in a file of a fresh scratch directory, removed when the object goes.
struct temp_image {
    unit_test::scratch_dir dir;
    std::string path;
    explicit temp_image(const std::string& bytes) : path((dir / "image").string()) { unit_test::write_file(path, bytes); }
};

}  // namespace inspect_fixtures
