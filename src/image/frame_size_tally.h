// The tally of the frames of a run whose raw size is neither of the two
// that the console shows as meant (image_format.h), which ends in one
// warning.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace reelpack {

// Counts the frames of a stage and those of them whose raw size is another,
// keeping the first of those. Frames are noted in index order.
class frame_size_tally {
public:
    // name is the raw frame, source the user's file that it came from (empty
    // when name is the user's own raw frame), bytes its size.
    void note(const std::string& name, const std::string& source, std::uint64_t bytes);
    // Notes the file at name with its size now (a frame that cannot be
    // looked at is left to the step that reads it).
    void note_file(const std::string& name, const std::string& source = "");

    // The words that end the warning, saying which input types resize what
    // (the two sizes follow them); without it, those for images.
    void set_resizers(std::string words) { resizers_ = std::move(words); }

    // One warning, held until the run has succeeded, when a frame had
    // another size; nothing otherwise.
    void warn() const;

private:
    std::uint64_t frames_ = 0;
    std::uint64_t odd_ = 0;
    std::string first_name_;
    std::string first_source_;
    std::uint64_t first_bytes_ = 0;
    std::string resizers_ = "-sp/-sg or -lp/-lg resize images";
};

}  // namespace reelpack
