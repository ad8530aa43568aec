/*
 * Joins the embedded text pieces in array order into one string, built anew on each call. The
 * player page is its head pieces followed directly by its tail pieces, with nothing put between
 * them.
 */
#include "studio/studio_page.h"

#include "inspect/player/player_page.h"

namespace reelpack {

namespace {

std::string joined(const char* const* pieces, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pieces[i];
    return text;
}

}  // namespace

std::string studio_page() { return joined(studio_page_pieces, studio_page_piece_count); }

std::string studio_script() { return joined(studio_script_pieces, studio_script_piece_count); }

std::string player_page() {
    return joined(reelinspect::player_page_head, reelinspect::player_page_head_pieces) +
           joined(reelinspect::player_page_tail, reelinspect::player_page_tail_pieces);
}


}  // namespace reelpack
