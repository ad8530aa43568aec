// --extract DIR: every frame of a checked image as DIR/frame_N.png, with
// exactly the pixels that the image holds. Nothing is written over; a
// failed or interrupted run removes what it wrote, also when what failed
// came after the extraction (the preview).
#pragma once

#include <string>
#include <vector>

#include "inspect/image_check.h"

namespace reelinspect {

// The name of frame index's picture in dir.
std::string extracted_frame_name(const std::string& dir, std::int64_t index);

// The frames that extract_frames wrote, and the directory when it made it:
// all removed again when the object goes, unless keep() was called.
class extracted_frames {
public:
    extracted_frames() = default;
    ~extracted_frames();
    extracted_frames(const extracted_frames&) = delete;
    extracted_frames& operator=(const extracted_frames&) = delete;

    // The run succeeded: the frames stay.
    void keep() { kept_ = true; }
    // "extracted: N frames as DIR/frame_0.png to ..."; empty when nothing
    // was extracted.
    std::string report_line() const;

private:
    friend void extract_frames(const reelpack::image_file&, const check_summary&, const std::string&, extracted_frames&);
    std::string dir_;
    bool created_dir_ = false;
    std::vector<std::string> files_;
    std::int64_t frames_ = 0;  // set once every frame is written
    bool kept_ = false;
};

// Writes the frames of file, which check_image found well-formed, giving
// summary; every frame must have a geometry. Creates dir when it does not
// exist (its parent must). What it writes is noted in written, also when
// it fails. Throws reelpack::run_failure on any failure.
void extract_frames(const reelpack::image_file& file, const check_summary& summary, const std::string& dir,
                    extracted_frames& written);

}  // namespace reelinspect
