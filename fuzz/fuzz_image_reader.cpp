// Fuzzes reelinspect's image check over arbitrary bytes: it must never read
// out of bounds, allocate without bound, hang or crash, and what it calls
// well-formed must be an image whose records fill the file exactly and agree
// with last_frame. The walk of image/'s reader over the records the check
// found must then give the same records again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/run_failure.h"
#include "image/image_file.h"
#include "image/image_format.h"
#include "image/image_reader.h"
#include "inspect/image_check.h"

namespace {

// Counts what the check reports, and checks that records come in order and
// lie inside the file.
struct counting_observer : reelinspect::check_observer {
    std::uint64_t file_size = 0;
    std::int64_t next_index = 0;
    std::uint64_t next_offset = reelpack::image_header_size;
    std::vector<reelinspect::record_entry> records;
    void on_header(const reelpack::image_header&) override {}
    void on_record(const reelinspect::record_entry& record) override {
        if (record.index != next_index || record.offset != next_offset || record.end() > file_size) std::abort();
        ++next_index;
        next_offset = record.end();
        records.push_back(record);
    }
    void on_defect(const reelinspect::image_defect& defect) override {
        if (defect.text.empty()) std::abort();
    }
    void on_warning(const std::string&) override {}
};

// An independent walk over the layout: true when the records fill the file
// exactly, with their count agreeing with last_frame.
bool layout_is_whole(const std::uint8_t* data, std::size_t size, std::int64_t& records) {
    records = 0;
    if (size < reelpack::image_header_size) return false;
    std::size_t pos = reelpack::image_header_size;
    while (pos < size) {
        if (size - pos < reelpack::record_length_size) return false;
        std::int32_t length = reelpack::get_le32(data + pos);
        if (length < 0 || size - pos - reelpack::record_length_size < static_cast<std::size_t>(length)) return false;
        pos += reelpack::record_length_size + static_cast<std::size_t>(length);
        ++records;
    }
    return records > 0 && reelpack::get_le32(data) == records - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = ::memfd_create("image", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    try {
        reelpack::image_file file(name);
        counting_observer observer;
        observer.file_size = file.size();
        reelinspect::check_options options;
        reelinspect::check_summary summary = reelinspect::check_image(file, options, observer);
        std::int64_t records = 0;
        bool whole = layout_is_whole(data, size, records);
        if (summary.well_formed()) {
            // Anything called well-formed must at least have a whole layout.
            if (!whole || summary.records != records || observer.next_offset != size) std::abort();
        }
        // The walk again over the records found, as --extract and --preview
        // make it.
        std::int64_t walked = 0;
        reelpack::walk_records(file, summary.records,
                               [&](std::int64_t index, std::uint64_t data_offset, std::uint32_t length) {
                                   const reelinspect::record_entry& r = observer.records.at(static_cast<std::size_t>(index));
                                   if (index != walked || data_offset != r.data_offset() || length != r.stored)
                                       std::abort();
                                   ++walked;
                               });
        if (walked != summary.records) std::abort();
    } catch (const reelpack::run_failure&) {
        // A failure to read is reported, not a crash.
    }
    ::close(fd);
    return 0;
}
