/*
 * Turns the events of one image check into a text report. begin() prints the first line, the check
 * then calls the on_ methods as it goes, and finish() closes with totals and a verdict taken from
 * the summary. Between calls the printer remembers just the image name and whether the table
 * heading is out. The helpers in the unnamed namespace return strings and print nothing, so column
 * widths and wording can be changed there without touching the order of output.
 */
#include "inspect/inspect_report.h"

#include "image/image_format.h"
#include "inspect/frame_geometry.h"
#include "inspect/inspect_console.h"

namespace reelinspect {

namespace {

// text right-aligned in a column of width.
std::string right(const std::string& text, std::size_t width) {
    // Text that is too long comes back whole, not cut, so a wide value pushes the rest of its row
    // to the right instead of losing digits. The test also keeps width - text.size() from wrapping
    // below zero.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string bytes_of(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string table_row(const std::string& frame, const std::string& offset, const std::string& stored,
                      const std::string& unpacked, const std::string& geometry) {
    // The four right-aligned columns take 7 + 12 + 12 + 12 = 43 characters, and two spaces follow,
    // so the geometry starts after 45. It comes last because its length varies and nothing has to
    // line up behind it.
    return right(frame, 7) + right(offset, 12) + right(stored, 12) + right(unpacked, 12) + "  " + geometry;
}

std::string header_row(const char* field, const std::string& value, const std::string& meaning) {
    return "  " + left(field, 12) + left(value, 6) + meaning;
}

// Which frames the console cannot show, and why.
std::string unplayable_frames_text(const check_summary& s) {
    // The singular branch takes front() of the examples, so a summary that counts one unplayable
    // frame must also hold its index.
    std::string which;
    if (s.unplayable_frames == 1) {
        which = "frame " + std::to_string(s.unplayable_examples.front()) + " unpacks to " +
                bytes_of(s.first_unplayable_bytes);
    } else {
        std::string listed;
        for (std::int64_t index : s.unplayable_examples)
            listed += (listed.empty() ? "" : ", ") + std::to_string(index);
        // The examples may be fewer than the count. With 5 unplayable frames and the examples 3, 7
        // and 9 the text reads "5 frames (3, 7, 9, ...)".
        if (s.unplayable_frames > s.unplayable_examples.size()) listed += ", ...";
        which = std::to_string(s.unplayable_frames) + " frames (" + listed + ") unpack to other sizes, the first to " +
                bytes_of(s.first_unplayable_bytes);
    }
    // The byte count is computed from the size and screen_pixel_bytes, so the sentence stays right
    // if those constants change.
    auto shown = [](frame_size size) {
        const frame_geometry geometry{size, reelpack::screen_pixel_bytes};
        return std::to_string(geometry.byte_count()) + " bytes (" + describe_size(size) + "x" +
               std::to_string(geometry.bytes_per_pixel) + ")";
    };
    return which + "; it shows only frames of " + shown(full_screen) + " or " + shown(lower_strip);
}

}  // namespace

std::string flag_meaning(const std::string& field, unsigned value) {
    // This test comes first, so the branches below see only 0 or 1 and can use value as a
    // condition. It also answers for field names that are not known here.
    if (value > 1) return "no flag: a flag byte is 0 or 1";
    if (field == "loop")
        return value ? "the animation repeats until the console boots" : "the animation is shown one time";
    if (field == "compress")
        return value ? "the data of every record is a gzip file" : "the data of every record is a raw frame";
    if (field == "nopreload")
        return value ? "the console reads the frames from the image as it plays them"
                     : "the console loads the image to RAM before it plays";
    if (field == "slowmode")
        return value ? "slower playback, but stable (no artifacts)" : "normal playback";
    return "";
}

report_printer::report_printer(std::string image_name) : name_(std::move(image_name)) {}

void report_printer::begin(std::uint64_t file_size) { print_line("image: " + printable(name_) + ", " + bytes_of(file_size)); }

void report_printer::on_header(const reelpack::image_header& h) {
    print_line("header:");
    print_line(header_row("last_frame", std::to_string(h.last_frame), "index of the last record"));
    print_line(header_row("loop", std::to_string(h.loop), flag_meaning("loop", h.loop)));
    print_line(header_row("compress", std::to_string(h.compress), flag_meaning("compress", h.compress)));
    print_line(header_row("nopreload", std::to_string(h.nopreload), flag_meaning("nopreload", h.nopreload)));
    print_line(header_row("slowmode", std::to_string(h.slowmode), flag_meaning("slowmode", h.slowmode)));
}

void report_printer::on_record(const record_entry& r) {
    // The heading waits for the first record, so an image without records gets no empty table.
    if (!table_started_) {
        table_started_ = true;
        print_line("frames:");
        print_line(table_row("frame", "offset", "stored", "unpacked", "geometry"));
    }
    // A dash stands for what was not found out. It stays in both columns when the record was not
    // decoded, and in the unpacked column when decoding failed, since a partial byte count would
    // look like a frame size.
    std::string unpacked = "-";
    std::string geometry = "-";
    if (r.decoded && r.data.valid) {
        unpacked = std::to_string(r.data.unpacked);
        if (!r.geometry) geometry = "unknown";
        else geometry = r.geometry->describe() + (r.geometry->from_size_option ? " (--size)" : "");
    } else if (r.decoded) {
        geometry = "not a valid gzip file";
    }
    print_line(table_row(std::to_string(r.index), std::to_string(r.offset), std::to_string(r.stored), unpacked,
                         geometry));
}

void report_printer::on_defect(const image_defect& d) {
    report_error(name_ + ": offset " + std::to_string(d.offset) + ": " + d.text);
}

void report_printer::on_warning(const std::string& text) { report_warning(name_ + ": " + text); }

void report_printer::finish(const check_summary& s) {
    if (!s.header_complete) print_line("header: incomplete");
    print_line("records found: " + std::to_string(s.records));
    std::string total = "total: " + bytes_of(s.stored_total) + " of record data";
    // The unpacked sum is shown only when every record was decoded; otherwise it would cover just
    // some of the frames and mislead beside the stored total.
    if (s.all_decoded) total += ", " + bytes_of(s.unpacked_total) + " unpacked";
    print_line(total);
    if (s.header_complete) {
        // A nopreload byte other than 0 or 1 gets neither line, because it does not say how the
        // image would be loaded.
        if (s.header.nopreload == 0)
            print_line("preload: " + bytes_of(s.file_size) + " of RAM, the whole image, loaded before playback");
        else if (s.header.nopreload == 1)
            print_line("preload: none; the frames are read from the image as they play");
    }
    // Warnings do not change the verdict, they are only counted in it. Being well-formed and being
    // playable are separate questions, and the second is asked only once the first holds.
    if (s.well_formed()) {
        std::string warned;
        if (s.warnings > 0) warned = ", with " + std::to_string(s.warnings) + (s.warnings == 1 ? " warning" : " warnings");
        if (s.playable())
            print_line("verdict: well-formed" + warned + "; the console can play it");
        else
            print_line("verdict: well-formed" + warned + "; the console cannot play it as meant: " +
                       unplayable_frames_text(s));
    } else {
        print_line("verdict: malformed, " + std::to_string(s.defects) + (s.defects == 1 ? " defect" : " defects") +
                   "; the console cannot play it as it stands");
    }
}

}  // namespace reelinspect
