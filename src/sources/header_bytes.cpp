/*
 * Reads short runs of bytes from a file and turns them into numbers or compares them, with a short
 * or failed read giving an empty or zero result instead of an exception.
 */
#include "sources/header_bytes.h"

#include <algorithm>

#include "console/run_failure.h"

namespace reelpack {

std::vector<std::uint8_t> header_bytes(const input_file& file, std::uint64_t offset, std::size_t count) {
    // The minimum is taken in 64 bits before narrowing, so a huge remainder cannot wrap; the
    // result is at most count.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, file.remaining(offset))));
    if (bytes.empty()) return bytes;
    try {
        file.read_at(offset, bytes.data(), bytes.size());
    } catch (const run_failure&) {
        // A file that shrank or cannot be read says nothing here; the
        // converter that reads it next reports what is wrong with it.
        bytes.clear();
    }
    return bytes;
}

std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
    // Testing offset first keeps the subtraction from wrapping below zero.
    if (offset > bytes.size() || bytes.size() - offset < size) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[offset + i];
    return value;
}

std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
    if (offset > bytes.size() || bytes.size() - offset < size) return 0;
    std::uint32_t value = 0;
    // Starts at the last byte, the most significant: 34 12 gives 0x1234.
    for (std::size_t i = size; i > 0; --i) value = value << 8 | bytes[offset + i - 1];
    return value;
}

bool starts_with(const std::vector<std::uint8_t>& bytes, const std::string& prefix) {
    // The cast lets prefix bytes from 0x80 up match where char is signed.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace reelpack
