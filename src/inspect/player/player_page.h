// The player page, player.html, as reelinspect holds it: the build cuts it
// where the image goes, at the comment <!--REELINSPECT-IMAGE-->, and keeps
// each half as a list of pieces that are joined in order (each piece stays
// within every compiler's limit on the length of a string literal).
#pragma once

#include <cstddef>

namespace reelinspect {

extern const char* const player_page_head[];
extern const std::size_t player_page_head_pieces;
extern const char* const player_page_tail[];
extern const std::size_t player_page_tail_pieces;

}  // namespace reelinspect
