// The data of one record, streamed: raw frame bytes as they stand, or the
// gzip file of a compressed image unpacked with zlib. Memory stays at two
// fixed buffers whatever the record holds; nothing is sized by a length
// read from the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/image_file.h"

namespace reelinspect {

// What a record's data turned out to be.
struct record_data {
    bool valid = true;
    std::uint64_t unpacked = 0;  // frame bytes delivered (so far, when not valid)
    unsigned members = 0;        // complete gzip members; 0 for raw data
    // When not valid: what is wrong, and the file offset where it was found.
    std::string defect;
    std::uint64_t defect_offset = 0;
};

// Receives the frame bytes in order, in pieces. It may throw to stop.
using frame_sink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// Streams the record data that lies at [offset, offset + length) of file to
// sink (which may be empty when only the checks are wanted). With compressed
// false the data is the frame. With compressed true it must be a gzip file:
// every member's header, deflate data, CRC32 and size are checked, and the
// data must end exactly where the last member ends. The range must lie
// within the file.
record_data stream_record(const reelpack::image_file& file, std::uint64_t offset, std::uint64_t length, bool compressed,
                          const frame_sink& sink);

}  // namespace reelinspect
