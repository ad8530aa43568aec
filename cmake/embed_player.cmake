# Turns the player page, INPUT (src/inspect/player/player.html), into the
# C++ source OUTPUT that reelinspect is built with (see player_page.h).
#
# The page takes the screen's sizes and the header's layout from FORMAT
# (src/image/image_format.h), where reelpack and reelinspect take them
# from: each REELINSPECT-<NAME> of the table below becomes its value, and
# the page may not spell out the screen's numbers itself. The values are
# read from the header's text; OUTPUT checks them against the header's
# constants at compile time, so a header this script misreads fails the
# build rather than giving a page of other sizes.
#
# The page allows, by its Content-Security-Policy, only the one script and
# the one style sheet that it holds: the policy names them by the base64 of
# their SHA-256, which this script works out and puts in place of
# REELINSPECT-SCRIPT-HASH and REELINSPECT-STYLE-HASH. The image goes where
# <!--REELINSPECT-IMAGE--> stands, in script elements of a type that the
# browser does not run, which the policy therefore need not name.
#
# The steps that the studio's page takes too are in page_embedding.cmake.
#
# cmake -DINPUT=player.html -DFORMAT=image_format.h -DOUTPUT=player_page.cpp -P embed_player.cmake

include(${CMAKE_CURRENT_LIST_DIR}/page_embedding.cmake)

page_read("${INPUT}" page)

page_screen_sizes("${FORMAT}" "player page")
page_format_values("${FORMAT}" "player page" image_header_size header_size last_frame_offset last_frame_offset
                   record_length_size record_length_size)

# The flag bytes, from the table header_flags: {"name", name_offset, ...}.
file(READ "${FORMAT}" format)
string(REGEX MATCH "header_flags\\[\\] = {([^;]*)};" table "${format}")
set(table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "{\"[a-z_]+\", [a-z_]+, &image_header::[a-z_]+}" entries "${table}")
if(NOT entries)
  message(FATAL_ERROR "${FORMAT}: no table header_flags[] = {{\"name\", offset, &image_header::member}, ...};")
endif()
set(flags_js "")
set(flag_checks "static_assert(std::size(reelpack::header_flags) == COUNT);\n")
set(flag_count 0)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "{\"([a-z_]+)\", ([a-z_]+)," found "${entry}")
  set(flag_name "${CMAKE_MATCH_1}")
  page_format_values("${FORMAT}" "player page" ${CMAKE_MATCH_2} flag_offset)
  if(flag_count GREATER 0)
    string(APPEND flags_js ", ")
  endif()
  string(APPEND flags_js "['${flag_name}', ${flag_offset}]")
  string(APPEND flag_checks "static_assert(std::string_view(reelpack::header_flags[${flag_count}].name) == \"${flag_name}\" &&\n"
                            "              reelpack::header_flags[${flag_count}].offset == ${flag_offset});\n")
  math(EXPR flag_count "${flag_count} + 1")
endforeach()
string(REPLACE "COUNT" "${flag_count}" flag_checks "${flag_checks}")

# What each name in the page becomes.
set(format_names SCREEN-WIDTH FULL-HEIGHT STRIP-HEIGHT PIXEL-BYTES FULL-BYTES HEADER-SIZE LAST-FRAME-OFFSET
                 RECORD-LENGTH-SIZE HEADER-FLAGS)
set(value_SCREEN-WIDTH ${screen_width})
set(value_FULL-HEIGHT ${full_height})
set(value_STRIP-HEIGHT ${strip_height})
set(value_PIXEL-BYTES ${pixel_bytes})
set(value_FULL-BYTES ${full_bytes})
set(value_HEADER-SIZE ${header_size})
set(value_LAST-FRAME-OFFSET ${last_frame_offset})
set(value_RECORD-LENGTH-SIZE ${record_length_size})
set(value_HEADER-FLAGS "[${flags_js}]")

page_refuse_numbers("${INPUT}" "${page}" "${screen_numbers}" REELINSPECT " or use the script's constants")
page_write_names("${INPUT}" page REELINSPECT "${format_names}" IMAGE)
page_write_hashes("${INPUT}" page REELINSPECT)

set(marker "<!--REELINSPECT-IMAGE-->\n")
string(FIND "${page}" "${marker}" at)
string(FIND "${page}" "${marker}" last REVERSE)
if(at EQUAL -1 OR NOT at EQUAL last)
  message(FATAL_ERROR "${INPUT}: \"<!--REELINSPECT-IMAGE-->\" must stand once on a line of its own")
endif()
string(SUBSTRING "${page}" 0 ${at} head)
string(LENGTH "${marker}" marker_length)
math(EXPR after "${at} + ${marker_length}")
string(SUBSTRING "${page}" ${after} -1 tail)

page_refuse_delimiter("${INPUT}" "${page}")
page_pieces("${head}" head_pieces head_count)
page_pieces("${tail}" tail_pieces tail_count)
page_write_source("${OUTPUT}"
"// Made by cmake/embed_player.cmake from src/inspect/player/player.html; do not edit.
#include \"inspect/player/player_page.h\"

#include <iterator>
#include <string_view>

#include \"image/image_format.h\"

${screen_checks}static_assert(reelpack::screen_frame_bytes == ${full_bytes});
static_assert(reelpack::strip_frame_bytes == ${strip_bytes});
static_assert(reelpack::image_header_size == ${header_size});
static_assert(reelpack::last_frame_offset == ${last_frame_offset});
static_assert(reelpack::record_length_size == ${record_length_size});
${flag_checks}
namespace reelinspect {

// script-src 'sha256-${script_hash}', style-src 'sha256-${style_hash}'
const char* const player_page_head[] = {
${head_pieces}};
const std::size_t player_page_head_pieces = ${head_count};
const char* const player_page_tail[] = {
${tail_pieces}};
const std::size_t player_page_tail_pieces = ${tail_count};

}  // namespace reelinspect
")
