#include "sources/still_image_count.h"

#include <optional>
#include <set>
#include <vector>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/input_file.h"
#include "sources/gif_timing.h"
#include "sources/header_bytes.h"

namespace reelpack {

namespace {

// An ICO (type 1) or CUR (type 2): a 6-byte header whose count field is
// trusted only when every directory entry of 16 bytes is there and points
// at data within the file; other files may begin with the same 4 bytes.
std::int64_t icon_count(const input_file& file, const std::vector<std::uint8_t>& header) {
    std::uint32_t count = little_endian(header, 4, 2);
    if (count < 2) return 1;
    std::vector<std::uint8_t> entries = header_bytes(file, 6, 16 * std::size_t{count});
    if (entries.size() != 16 * std::size_t{count}) return 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = 16 * i;
        std::uint64_t bytes = little_endian(entries, entry + 8, 4);
        std::uint64_t offset = little_endian(entries, entry + 12, 4);
        if (entries[entry + 3] != 0 || bytes == 0 || offset < 6 + 16 * std::uint64_t{count} ||
            file.remaining(offset) < bytes)
            return 1;
    }
    return count;
}

// A classic TIFF: the chain of image directories from the header's first
// offset, each a 2-byte entry count, 12 bytes an entry and the next
// directory's offset (0 at the end). The walk ends at the limit, at a
// directory that is not there, and at one seen before (a loop).
std::int64_t tiff_count(const input_file& file, const std::vector<std::uint8_t>& header) {
    const bool little = header[0] == 'I';
    auto number = [little](const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
        return little ? little_endian(bytes, offset, size) : big_endian(bytes, offset, size);
    };
    std::uint64_t offset = number(header, 4, 4);
    std::set<std::uint64_t> seen;
    std::int64_t count = 0;
    while (offset >= 8 && count < tiff_directory_limit && seen.insert(offset).second) {
        std::uint32_t entries = number(header_bytes(file, offset, 2), 0, 2);
        if (entries == 0) break;
        std::uint64_t next_at = offset + 2 + 12 * std::uint64_t{entries};
        std::vector<std::uint8_t> next = header_bytes(file, next_at, 4);
        if (next.size() != 4) break;
        ++count;
        offset = number(next, 0, 4);
    }
    return count > 0 ? count : 1;
}

}  // namespace

std::int64_t still_image_count(const std::string& name) {
    std::optional<input_file> file;
    try {
        file.emplace(name);
    } catch (const run_failure&) {
        return 1;
    }
    std::vector<std::uint8_t> header = header_bytes(*file, 0, 8);
    if (starts_with(header, "GIF8")) {
        std::optional<gif_delay_range> frames = read_gif_delays(name);
        return frames && frames->frames > 1 ? frames->frames : 1;
    }
    if (starts_with(header, std::string("\0\0\1\0", 4)) || starts_with(header, std::string("\0\0\2\0", 4)))
        return icon_count(*file, header);
    if (starts_with(header, std::string("II*\0", 4)) || starts_with(header, std::string("MM\0*", 4)))
        return tiff_count(*file, header);
    return 1;
}

void several_images_tally::note(const std::string& still, std::int64_t images) {
    ++stills_;
    if (images < 2) return;
    if (several_++ > 0) return;
    first_ = still;
    first_images_ = images;
}

void several_images_tally::warn() const {
    if (several_ == 0) return;
    hold_warning(std::to_string(several_) + " of " + std::to_string(stills_) +
                 (stills_ == 1 ? " still image" : " still images") + (several_ == 1 ? " holds" : " hold") +
                 " more than one image, and only the first image of each is packed; the first is " +
                 quoted(first_) + ", with " + std::to_string(first_images_) +
                 (first_images_ >= tiff_directory_limit ? " or more" : "") +
                 " images; for an animation, give a GIF to -g or -sg");
}

}  // namespace reelpack
