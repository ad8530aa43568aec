/*
 * Steps through the length-prefixed records of an image. read_record_step classifies what stands
 * at one offset and reports damage as a kind, while walk_records chains such steps from the end of
 * the header and throws on anything but a whole record.
 */
#include "image/image_reader.h"

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/interruption.h"
#include "image/image_format.h"

namespace reelpack {

record_step read_record_step(const image_file& file, std::uint64_t offset) {
    record_step step;
    step.remaining = file.remaining(offset);
    if (step.remaining == 0) {
        step.kind = record_step::end;
        return step;
    }
    if (step.remaining < record_length_size) {
        step.kind = record_step::short_length_field;
        return step;
    }
    std::uint8_t field[record_length_size];
    file.read_at(offset, field, sizeof field);
    step.length = get_le32(field);
    // The sign is tested first because the unsigned cast would turn -1 into a huge length and
    // report short_data. The subtraction cannot wrap, as at least 4 bytes remain here.
    if (step.length < 0) step.kind = record_step::negative_length;
    else if (static_cast<std::uint64_t>(step.length) > step.remaining - record_length_size)
        step.kind = record_step::short_data;
    else step.kind = record_step::record;
    return step;
}

void walk_records(const image_file& file, std::int64_t count,
                  const std::function<void(std::int64_t, std::uint64_t, std::uint32_t)>& visit) {
    std::uint64_t offset = image_header_size;
    for (std::int64_t index = 0; index < count; ++index) {
        throw_if_interrupted();
        record_step step = read_record_step(file, offset);
        if (step.kind != record_step::record) throw run_failure(quoted(file.name()) + " changed while it was read");
        visit(index, offset + record_length_size, static_cast<std::uint32_t>(step.length));
        // A 3-byte record at offset 8 puts the next one at 8 + 4 + 3 = 15.
        offset += record_length_size + static_cast<std::uint32_t>(step.length);
    }
}

}  // namespace reelpack
