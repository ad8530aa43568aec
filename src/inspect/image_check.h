// The check of a whole image: the header, the walk over the records, the
// gzip data of each record, last_frame against the records found, and the
// geometry of every frame. Findings are handed to an observer as they are
// made; all that is kept per record is a byte for its geometry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/image_format.h"
#include "image/image_reader.h"
#include "inspect/frame_geometry.h"
#include "inspect/record_data.h"

namespace reelinspect {

// One complete record: its length field lies within the file and is not
// negative, and its data lies within the file.
struct record_entry {
    std::int64_t index = 0;
    std::uint64_t offset = 0;       // of its length field
    std::uint32_t stored = 0;       // data bytes
    bool decoded = false;           // data streamed; false when the compress flag is no flag
    record_data data;               // what the data unpacked to, when decoded
    std::optional<frame_geometry> geometry;  // when decoded and valid

    std::uint64_t data_offset() const { return offset + reelpack::record_length_size; }
    std::uint64_t end() const { return data_offset() + stored; }
};

// Something that makes the image malformed, at a file offset.
struct image_defect {
    std::uint64_t offset = 0;
    std::string text;
};

class check_observer {
public:
    virtual ~check_observer() = default;
    // Called once when the header is complete.
    virtual void on_header(const reelpack::image_header& header) = 0;
    // Called for each complete record, in order, once its data is checked.
    virtual void on_record(const record_entry& record) = 0;
    virtual void on_defect(const image_defect& defect) = 0;
    // Something the console plays, but likely not as meant.
    virtual void on_warning(const std::string& text) = 0;
};

struct check_options {
    std::optional<frame_size> option_size;  // --size WxH
};

struct check_summary {
    std::uint64_t file_size = 0;
    bool header_complete = false;
    reelpack::image_header header;
    std::int64_t records = 0;          // complete records found
    std::uint64_t stored_total = 0;    // their data bytes
    std::uint64_t unpacked_total = 0;  // the frame bytes of the decoded ones
    bool all_decoded = false;          // every record decoded and valid
    unsigned defects = 0;
    unsigned warnings = 0;
    // The frames that unpack to neither screen frame size (960x544 or
    // 960x128 at 4 bytes a pixel), which the console cannot show as meant:
    // how many, the indexes of the first few, and the first one's size.
    std::uint64_t unplayable_frames = 0;
    std::vector<std::int64_t> unplayable_examples;
    std::uint64_t first_unplayable_bytes = 0;
    // The first frame whose size fits no geometry, if any.
    std::optional<std::int64_t> first_unsized_frame;
    std::uint64_t first_unsized_bytes = 0;
    // The geometries a frame may have, and for each complete record the
    // position of its geometry in them plus one, or 0 when it has none: so
    // that --extract and --preview know a frame's geometry before they
    // unpack it, and unpack each frame only once more.
    std::vector<frame_geometry> candidates;
    std::vector<std::uint8_t> geometry_choices;

    bool well_formed() const { return defects == 0; }
    // Well formed, and every frame one that the console shows.
    bool playable() const { return well_formed() && unplayable_frames == 0; }
    // The geometry the check found for record index. Throws
    // reelpack::run_failure when it found none.
    frame_geometry frame_geometry_of(std::int64_t index) const;
};

check_summary check_image(const reelpack::image_file& file, const check_options& options, check_observer& observer);

}  // namespace reelinspect
