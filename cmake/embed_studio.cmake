# Turns the studio page, PAGE (src/studio/studio.html), and its script,
# SCRIPT (src/studio/studio.js, when there is one), into the C++ source
# OUTPUT that reelpack --studio serves them from (see
# src/studio/studio_page.h).
#
# The page takes the screen's sizes from FORMAT (src/image/image_format.h),
# as the player page does: each REELPACK-<NAME> below becomes its value, the
# page may not spell the numbers out itself, and OUTPUT checks the values
# against the header's constants at compile time.
#
# The page's Content-Security-Policy names its one script and its one style
# sheet by the base64 of their SHA-256, which this script puts in place of
# REELPACK-SCRIPT-HASH and REELPACK-STYLE-HASH. The policy, as it then
# stands in the page's meta element, is also kept on its own
# (studio_page_policy), for the server to send as the response's header,
# with frame-ancestors 'none', which only a header can carry.
#
# The steps that the player's page takes too are in page_embedding.cmake.
#
# cmake -DPAGE=studio.html [-DSCRIPT=studio.js] [-DFORMAT=image_format.h] -DOUTPUT=studio_page.cpp
#       -P embed_studio.cmake
# (FORMAT is src/image/image_format.h of this source tree unless given)

include(${CMAKE_CURRENT_LIST_DIR}/page_embedding.cmake)

set(INPUT "${PAGE}")
if(NOT FORMAT)
  set(FORMAT "${CMAKE_CURRENT_LIST_DIR}/../src/image/image_format.h")
endif()
page_read("${INPUT}" page)

page_screen_sizes("${FORMAT}" "studio page")
page_refuse_numbers("${INPUT}" "${page}" "${screen_numbers}" REELPACK "")
set(format_names SCREEN-WIDTH FULL-HEIGHT STRIP-HEIGHT PIXEL-BYTES)
set(value_SCREEN-WIDTH ${screen_width})
set(value_FULL-HEIGHT ${full_height})
set(value_STRIP-HEIGHT ${strip_height})
set(value_PIXEL-BYTES ${pixel_bytes})
page_write_names("${INPUT}" page REELPACK "${format_names}")
page_write_hashes("${INPUT}" page REELPACK)
page_element_text("${INPUT}" "${page}" "<meta http-equiv=\"Content-Security-Policy\" content=\"" "\"" policy)
string(APPEND policy "; frame-ancestors 'none'")

# A script of its own (studio.js), served as it stands.
set(script_file "")
if(SCRIPT AND EXISTS "${SCRIPT}")
  file(READ "${SCRIPT}" script_file)
  string(REPLACE "\r" "" script_file "${script_file}")
endif()

page_refuse_delimiter("${INPUT}" "${page}")
page_pieces("${page}" page_pieces page_count)
page_pieces("${script_file}" script_pieces script_count)
# C++ has no empty array: a text of no pieces is one empty string.
foreach(text page script)
  if(${text}_count EQUAL 0)
    set(${text}_pieces "    \"\",\n")
  endif()
endforeach()

page_write_source("${OUTPUT}"
"// Made by cmake/embed_studio.cmake from src/studio/studio.html; do not edit.
#include \"studio/studio_page.h\"

#include \"image/image_format.h\"

${screen_checks}
namespace reelpack {

const char* const studio_page_pieces[] = {
${page_pieces}};
const std::size_t studio_page_piece_count = ${page_count};
const char* const studio_script_pieces[] = {
${script_pieces}};
const std::size_t studio_script_piece_count = ${script_count};
const char* const studio_page_policy = R\"${page_delimiter}(${policy})${page_delimiter}\";

}  // namespace reelpack
")
