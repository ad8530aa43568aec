// The sizes of raw frame that the console shows as meant, and the tally of
// the frames of a run that have another size, which ends in one warning.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace reelpack {

// 960x544 and 960x128 pixels at 4 bytes a pixel: the frames that the "s"
// and "l" input types make (the geometry of the image format).
inline constexpr std::uint64_t screen_frame_bytes = 960u * 544u * 4u;
inline constexpr std::uint64_t strip_frame_bytes = 960u * 128u * 4u;

inline bool is_screen_frame_size(std::uint64_t bytes) {
    return bytes == screen_frame_bytes || bytes == strip_frame_bytes;
}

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

    std::uint64_t odd_frames() const { return odd_; }

    // The words that end the warning, saying which input types resize;
    // without it, those for images.
    void set_resize_hint(std::string hint) { resize_hint_ = std::move(hint); }

    // One warning, held until the run has succeeded, when a frame had
    // another size; nothing otherwise.
    void warn() const;

private:
    std::uint64_t frames_ = 0;
    std::uint64_t odd_ = 0;
    std::string first_name_;
    std::string first_source_;
    std::uint64_t first_bytes_ = 0;
    std::string resize_hint_ = "-sp/-sg or -lp/-lg resize images to 960x544 or 960x128";
};

}  // namespace reelpack
