/*
 * Writes each frame of a checked image to a picture of its own, and undoes that work unless the
 * run is declared a success. extract_frames refuses a clashing target before it creates anything,
 * then walks the records and hands each frame to convert_frame. It notes its progress in an object
 * that the caller owns, whose destructor does the removal.
 */
#include "inspect/extract_frames.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/file_status.h"
#include "files/name_changes.h"
#include "files/new_file.h"
#include "files/path_names.h"
#include "inspect/frame_png.h"
#include "inspect/inspect_console.h"

namespace reelinspect {

using reelpack::run_failure;

extracted_frames::~extracted_frames() {
    if (kept_) return;
    // The pictures go before the directory that holds them; a directory that stood there before
    // the run stays.
    for (const std::string& f : files_) reelpack::remove_quietly(f);
    if (created_dir_) reelpack::remove_directory_quietly(dir_);
}

std::string extracted_frame_name(const std::string& dir, std::int64_t index) {
    std::string name = dir;
    // An empty dir gets no separator, which would put the name in the root directory; out and out/
    // both give out/frame_3.png.
    if (!name.empty() && !reelpack::is_path_separator(name.back())) name += '/';
    return name + "frame_" + std::to_string(index) + ".png";
}

std::string extracted_frames::report_line() const {
    if (frames_ == 0) return "";
    if (frames_ == 1) return "extracted: 1 frame as " + printable(extracted_frame_name(dir_, 0));
    return "extracted: " + std::to_string(frames_) + " frames as " + printable(extracted_frame_name(dir_, 0)) +
           " to " + printable(extracted_frame_name(dir_, frames_ - 1));
}

void extract_frames(const reelpack::image_file& file, const check_summary& summary, const std::string& dir,
                    extracted_frames& written) {
    written.dir_ = dir;
    reelpack::entry_kind kind = reelpack::target_kind(dir);
    if (kind != reelpack::entry_kind::none) {
        if (kind != reelpack::entry_kind::directory) throw run_failure(reelpack::quoted(dir) + " is not a directory");
        // Every name is tested before the first picture is written, so a clash on the last frame
        // leaves no earlier ones behind.
        for (std::int64_t i = 0; i < summary.records; ++i) {
            std::string name = extracted_frame_name(dir, i);
            if (reelpack::entry_exists(name)) throw run_failure(reelpack::quoted(name) + " already exists; reelinspect does not write over files");
        }
    } else {
        reelpack::make_directory(dir);
        // Set only once make_directory has returned: when it throws, the destructor must leave the
        // path alone.
        written.created_dir_ = true;
    }

    const bool compressed = summary.header.compress == 1;
    const std::string total = std::to_string(summary.records);
    reelpack::walk_records(file, summary.records, [&](std::int64_t index, std::uint64_t data_offset, std::uint32_t stored) {
        show_live_line("extracting frame " + std::to_string(index + 1) + " of " + total);
        reelpack::new_file picture(extracted_frame_name(dir, index));
        const frame_geometry geometry = summary.frame_geometry_of(index);
        convert_frame(file, frame_location{index, data_offset, stored, compressed}, geometry, {},
                      exact_png_output(geometry), picture.descriptor());
        picture.commit_new();
        // Noted after commit_new, so that when it throws the destructor does not remove whatever
        // stands under that name.
        written.files_.push_back(picture.target());
    });
    // An extraction that broke off leaves this at 0, and report_line then returns an empty text.
    written.frames_ = summary.records;
    end_live_line();
}

}  // namespace reelinspect
