#include "inspect/extract_frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "inspect/frame_png.h"
#include "inspect/inspect_messages.h"
#include "inspect/new_file.h"
#include "run/messages.h"

namespace reelinspect {

using reelpack::run_failure;

namespace {

// What this run made, taken away again unless the run completes.
struct written_frames {
    std::string dir;
    bool created_dir = false;
    std::vector<std::string> files;
    bool complete = false;
    ~written_frames() {
        if (complete) return;
        for (const std::string& f : files) ::unlink(f.c_str());
        if (created_dir) ::rmdir(dir.c_str());
    }
};

}  // namespace

std::string extracted_frame_name(const std::string& dir, std::int64_t index) {
    std::string name = dir;
    if (!name.empty() && name.back() != '/') name += '/';
    return name + "frame_" + std::to_string(index) + ".png";
}

void extract_frames(const image_file& file, const check_summary& summary, const check_options& options,
                    const std::string& dir) {
    written_frames written;
    written.dir = dir;
    struct stat info;
    if (::stat(dir.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw run_failure(dir + " is not a directory");
        for (std::int64_t i = 0; i < summary.records; ++i) {
            std::string name = extracted_frame_name(dir, i);
            if (entry_exists(name)) throw run_failure(name + " already exists; reelinspect does not write over files");
        }
    } else if (errno == ENOENT) {
        if (::mkdir(dir.c_str(), 0777) != 0) throw run_failure("cannot create " + dir + ": " + std::strerror(errno));
        written.created_dir = true;
    } else {
        throw run_failure("cannot use " + dir + ": " + std::strerror(errno));
    }

    const bool compressed = summary.header.compress == 1;
    const std::string total = std::to_string(summary.records);
    walk_records(file, summary.records, [&](std::int64_t index, std::uint64_t data_offset, std::uint32_t stored) {
        show_progress("extracting frame " + std::to_string(index + 1) + " of " + total);
        frame_location frame{index, data_offset, stored, compressed};
        record_data probe = stream_record(file, data_offset, stored, compressed, {});
        auto geometry = probe.valid ? detect_geometry(probe.unpacked, options.option_size) : std::nullopt;
        if (!geometry) throw run_failure(file.name() + " changed while it was read (frame " + std::to_string(index) + ")");
        new_file picture(extracted_frame_name(dir, index));
        convert_frame(file, frame, *geometry, {}, exact_png_output(*geometry), picture.fd());
        picture.commit();
        written.files.push_back(picture.target());
    });
    written.complete = true;
    end_progress();
    if (summary.records == 1)
        print_line("extracted: 1 frame as " + printable(extracted_frame_name(dir, 0)));
    else
        print_line("extracted: " + total + " frames as " + printable(extracted_frame_name(dir, 0)) + " to " +
                   printable(extracted_frame_name(dir, summary.records - 1)));
}

}  // namespace reelinspect
