#include "image/image_under_way.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "files/copy_range.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/name_changes.h"
#include "image/image_format.h"
#include "image/record_order.h"
#include "names/pacing_copies.h"
#include "names/working_names.h"

namespace reelpack {

namespace {

const std::string image_name = image_file_name;

// Appends one record: the length, then the record file's bytes; returns
// the bytes that it added to the image.
std::uint64_t append_record(new_file& image, const std::string& record) {
    input_file in(record);
    std::int64_t length = static_cast<std::int64_t>(in.size());
    if (length > max_record_length)
        throw run_failure(quoted(record) + " is " + std::to_string(length) +
                          " bytes long; a record holds at most 2147483647 bytes");
    std::uint8_t field[record_length_size];
    put_le32(field, static_cast<std::int32_t>(length));
    image.append(field, sizeof field);
    std::int64_t copied = append_copy(in, image, length);
    if (copied != length || static_cast<std::int64_t>(in.current_size()) != length)
        throw run_failure(quoted(record) + " changed its size while it was being packed");
    return record_length_size + static_cast<std::uint64_t>(length);
}

// True when bytes, the first count bytes of a file, may be the start of an
// image as this stage writes it: the header's last-frame index is not
// negative and its flags are 0 or 1, the first record's length is not
// negative, and a compressed image's first record starts as gzip data does.
// A temporary image that a killed run left may end anywhere, even before
// its first byte.
bool plausible_image_start(const std::uint8_t* bytes, std::size_t count) {
    if (count >= last_frame_offset + 4 && get_le32(bytes + last_frame_offset) < 0) return false;
    for (const header_flag& flag : header_flags)
        if (count > flag.offset && bytes[flag.offset] > 1) return false;
    const std::size_t record = image_header_size;
    if (count >= record + record_length_size && get_le32(bytes + record) < 0) return false;
    // A compressed image's first record is a gzip file, which starts 1f 8b.
    if (count > compress_offset && bytes[compress_offset] == 1 && count >= record + record_length_size) {
        static const std::uint8_t gzip_magic[2] = {0x1f, 0x8b};
        const std::int64_t length = get_le32(bytes + record);
        const std::size_t data = record + record_length_size;
        for (std::size_t i = 0; i < 2 && static_cast<std::int64_t>(i) < length && data + i < count; ++i)
            if (bytes[data + i] != gzip_magic[i]) return false;
    }
    return true;
}

// Removes the temporary images that killed runs left, and names once,
// after the run, those of that name that it cannot prove to be such.
void sweep_abandoned_images() {
    std::vector<std::string> kept = remove_abandoned_temporaries(image_name, plausible_image_start);
    if (kept.empty()) return;
    std::string names;
    for (const std::string& name : kept) names += (names.empty() ? "" : ", ") + quoted(name);
    hold_warning(names + (kept.size() == 1 ? " has" : " have") +
                 " the name shape of reelpack's temporary image, but reelpack cannot tell that it made " +
                 (kept.size() == 1 ? "it, so it stays" : "them, so they stay") + " where " +
                 (kept.size() == 1 ? "it is" : "they are"));
}

}  // namespace

image_under_way::image_under_way(const run_settings& settings) : settings_(settings) {}

bool image_under_way::takes_early_records(const run_settings& settings) {
    return settings.parallel && settings.compress && settings.then_sources.empty() && !reorders_records(settings);
}

void image_under_way::start() {
    if (file_) return;
    // A temporary image that a killed run left behind goes first, and so do
    // the copies that a run killed while it paced a GIF left. No other run
    // writes here meanwhile: the run holds the working directory's lock.
    sweep_abandoned_images();
    sweep_abandoned_pacing_copies();
    // All or nothing: a temporary image without its header goes again.
    auto file = std::make_unique<new_file>(image_name);
    image_header header;
    header.last_frame = 0;
    header.loop = settings_.loop;
    header.compress = settings_.compress;
    header.nopreload = settings_.nopreload;
    header.slowmode = settings_.slowmode;
    auto header_bytes = encode_image_header(header);
    file->append(header_bytes.data(), header_bytes.size());
    file_ = std::move(file);
    bytes_ = header_bytes.size();
}

void image_under_way::append(const std::string& record, bool remove) {
    start();
    bytes_ += append_record(*file_, record);
    if (remove) remove_quietly(record);
}

void image_under_way::append_early(const std::string& record) noexcept {
    if (early_failure_ || early_stopped_) return;
    // An image that cannot be started early is started by the image stage,
    // which then says why in its turn; the records wait for it.
    try {
        start();
    } catch (...) {
        early_stopped_ = true;
        return;
    }
    try {
        // As the image stage would: the record is never the image itself.
        if (same_file(record, image_name))
            throw run_failure(quoted(record) + " is " + image_name + " itself, which the run replaces");
        append(record, true);
        ++early_;
    } catch (...) {
        early_failure_ = std::current_exception();
    }
}

void image_under_way::commit(std::int64_t records) {
    start();
    std::uint8_t field[4];
    put_le32(field, static_cast<std::int32_t>(records - 1));
    file_->write_at(last_frame_offset, field, sizeof field);
    file_->commit_replacing();
}

}  // namespace reelpack
