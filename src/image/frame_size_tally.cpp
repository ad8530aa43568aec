/*
 * Counts raw frames against the two sizes that the console shows as meant and folds the misfits
 * into one held warning. note does the counting, note_file feeds it the size found on disk, and
 * warn words the totals, so it belongs after the last frame is noted.
 */
#include "image/frame_size_tally.h"

#include "console/messages.h"
#include "console/quoted_text.h"
#include "files/file_status.h"
#include "image/image_format.h"

namespace reelpack {

void frame_size_tally::note(const std::string& name, const std::string& source, std::uint64_t bytes) {
    ++frames_;
    if (is_screen_frame_size(bytes)) return;
    // The counter goes up for each odd frame, but the details are stored at the first: a second
    // one makes odd_ 2 and returns here.
    if (odd_++ > 0) return;
    first_name_ = name;
    first_source_ = source;
    first_bytes_ = bytes;
}

void frame_size_tally::note_file(const std::string& name, const std::string& source) {
    if (auto bytes = size_at(name)) note(name, source, *bytes);
}

void frame_size_tally::warn() const {
    if (odd_ == 0) return;
    std::string first = quoted(first_name_);
    if (!first_source_.empty()) first += " from " + quoted(first_source_);
    const std::string screen = size_text(screen_width, full_height), strip = size_text(screen_width, strip_height);
    // The noun follows the total and the verb the odd count, as in "1 of 3 frames is".
    hold_warning(std::to_string(odd_) + " of " + std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames") + (odd_ == 1 ? " is" : " are") +
                   " neither " + screen + " nor " + strip + " (" + std::to_string(screen_frame_bytes) + " or " +
                   std::to_string(strip_frame_bytes) + " bytes), which the console cannot show as meant; "
                   "the first is " + first + ", " + std::to_string(first_bytes_) +
                   " bytes; " + resizers_ + " to " + screen + " or " + strip);
}

}  // namespace reelpack
