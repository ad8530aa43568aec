// The image while it is written: a temporary file in the working directory
// that takes the header and then one record after another, and is given
// the name boot_animation.img only when it is complete (see combine_frames).
//
// A -parallel run that compresses may hand records over early, in index
// order, while later frames are still being compressed, so that the image
// stage, when its turn comes, has only what is left to write. What an early
// record does is silent: the image stage says every record's line in its
// turn, and a failure of an early record is kept until the image stage
// comes to that record, so that the run fails where, and as, a run that
// writes the image only after the compression does.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "files/new_file.h"
#include "run/run_settings.h"

namespace reelpack {

class image_under_way {
public:
    explicit image_under_way(const run_settings& settings);
    image_under_way(const image_under_way&) = delete;
    image_under_way& operator=(const image_under_way&) = delete;

    // True when a run of these settings hands records over early: a
    // -parallel run that compresses, from one source, whose records go into
    // the image in index order, each once (no -reverse, -boomerang, -hold).
    static bool takes_early_records(const run_settings& settings);

    // Removes the temporary images that killed runs left, then creates the
    // temporary image and writes its header; nothing the second time.
    // Throws run_failure when it cannot.
    void start();

    // Appends one record: its length, then the record file's bytes; the
    // record file is removed once the image holds it when remove is true.
    // Throws run_failure when the record is 2^31 bytes or more, changes its
    // size, is the image itself or cannot be written.
    void append(const std::string& record, bool remove);

    // Appends the compressed record of the next frame early and removes it
    // (see above). After a failure nothing more is appended: the failure
    // waits for the image stage (early_failure).
    void append_early(const std::string& record) noexcept;
    // The records appended early, frames 0 to this - 1.
    std::int32_t early_records() const { return early_; }
    // The failure of the record after them; null when none failed.
    std::exception_ptr early_failure() const { return early_failure_; }

    // Writes the index of the last record (records - 1) into the header and
    // gives the image its name, replacing what stands there.
    void commit(std::int64_t records);

    // The bytes written so far, the header's included.
    std::uint64_t bytes() const { return bytes_; }

private:
    const run_settings& settings_;
    std::unique_ptr<new_file> file_;
    std::uint64_t bytes_ = 0;
    std::int32_t early_ = 0;
    std::exception_ptr early_failure_;
    bool early_stopped_ = false;  // the image could not be started early
};

}  // namespace reelpack
