// The studio page, studio.html, as reelpack --studio serves it: the build
// writes the screen's sizes and its policy's hashes in and keeps the page
// as a list of pieces that are joined in order (each piece stays within
// every compiler's limit on the length of a string literal).
#pragma once

#include <cstddef>

namespace reelpack {

extern const char* const studio_page_pieces[];
extern const std::size_t studio_page_piece_count;
// The page's Content-Security-Policy, as its meta element states it, for
// the header of the response that serves the page.
extern const char* const studio_page_policy;

}  // namespace reelpack
