// The files that the studio serves, all built in: the page (studio.html),
// its script when it has one apart (studio.js), and the player's script,
// shared with reelinspect's player page.
#pragma once

#include <cstddef>
#include <string>

namespace reelpack {

// Made by cmake/embed_studio.cmake: the texts as pieces joined in order.
extern const char* const studio_page_pieces[];
extern const std::size_t studio_page_piece_count;
extern const char* const studio_script_pieces[];
extern const std::size_t studio_script_piece_count;
// The Content-Security-Policy that the page is served with.
extern const char* const studio_page_policy;

std::string studio_page();
// Empty when the page holds its script itself.
std::string studio_script();
// reelinspect's player page with no image in it, as the studio frames it
// to play the image that it built.
std::string player_page();

}  // namespace reelpack
