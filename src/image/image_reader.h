// Reading an image's records: one step of the walk over them, and the walk
// over records that a check has already found whole. Every length field is
// checked against the file's size before any data is used; both tools and
// the fuzz target read the layout through here.
#pragma once

#include <cstdint>
#include <functional>

#include "image/image_file.h"

namespace reelpack {

// What the walk finds at one offset after the header.
struct record_step {
    enum kind_t { record, end, short_length_field, negative_length, short_data } kind = end;
    std::int32_t length = 0;
    std::uint64_t remaining = 0;  // bytes from the offset to the end of the file
};
record_step read_record_step(const image_file& file, std::uint64_t offset);

// Walks the first count complete records again, as a check found them, and
// calls visit(index, data offset, length). Throws run_failure when the file
// no longer holds them.
void walk_records(const image_file& file, std::int64_t count,
                  const std::function<void(std::int64_t, std::uint64_t, std::uint32_t)>& visit);

}  // namespace reelpack
