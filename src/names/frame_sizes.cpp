/*
 * Tallies raw frames by size and words one warning about those the console cannot show as meant.
 * Each noted frame raises the total, and only the first odd one is kept as the example.
 */
#include "names/frame_sizes.h"

#include "console/messages.h"
#include "files/file_status.h"

namespace reelpack {

void frame_size_tally::note(const std::string& name, const std::string& source, std::uint64_t bytes) {
    ++frames_;
    if (is_screen_frame_size(bytes)) return;
    if (odd_++ > 0) return;
    first_name_ = name;
    first_source_ = source;
    first_bytes_ = bytes;
}

void frame_size_tally::note_file(const std::string& name, const std::string& source) {
    // A file whose size cannot be had is left out of the total as well.
    if (auto bytes = size_at(name)) note(name, source, *bytes);
}

void frame_size_tally::warn() const {
    if (odd_ == 0) return;
    std::string first = quoted(first_name_);
    if (!first_source_.empty()) first += " from " + quoted(first_source_);
    // The noun follows the total and the verb the odd count, as in "1 of 3 frames is".
    hold_warning(std::to_string(odd_) + " of " + std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames") + (odd_ == 1 ? " is" : " are") +
                   " neither 960x544 nor 960x128 (2088960 or 491520 bytes), which the console cannot show as meant; "
                   "the first is " + first + ", " + std::to_string(first_bytes_) +
                   " bytes; " + resize_hint_);
}

}  // namespace reelpack
