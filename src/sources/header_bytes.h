// Reading the fields of a picture file's header in-process: a few bytes at
// a time, through input_file, never past the file's end and never throwing
// for what the file holds. What cannot be read is simply not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/input_file.h"

namespace reelpack {

// Up to count bytes of file at offset: fewer at the end of the file, none
// when offset lies past it or the read fails.
std::vector<std::uint8_t> header_bytes(const input_file& file, std::uint64_t offset, std::size_t count);

// The unsigned number of size bytes (1 to 4) at offset in bytes, in the
// given order; 0 when bytes is too short.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size);
std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size);

// True when bytes begins with prefix.
bool starts_with(const std::vector<std::uint8_t>& bytes, const std::string& prefix);

}  // namespace reelpack
