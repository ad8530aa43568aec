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
# cmake -DPAGE=studio.html [-DSCRIPT=studio.js] [-DFORMAT=image_format.h] -DOUTPUT=studio_page.cpp
#       -P embed_studio.cmake
# (FORMAT is src/image/image_format.h of this source tree unless given)

include(${CMAKE_CURRENT_LIST_DIR}/csp_hash.cmake)

set(INPUT "${PAGE}")
if(NOT FORMAT)
  set(FORMAT "${CMAKE_CURRENT_LIST_DIR}/../src/image/image_format.h")
endif()
file(READ "${INPUT}" page)
# The browser reads CR LF as LF; the hashes must be of what it sees.
string(REPLACE "\r" "" page "${page}")
string(REGEX MATCH "[^\t\n -~]" odd "${page}")
if(odd)
  message(FATAL_ERROR "${INPUT}: only ASCII is allowed (write other characters as entities or \\u escapes)")
endif()

file(READ "${FORMAT}" format)
function(format_value name out)
  string(REGEX MATCH "inline constexpr std::[a-z0-9_]+ ${name} = ([0-9]+);" found "${format}")
  if(NOT found)
    message(FATAL_ERROR "${FORMAT}: no \"inline constexpr std::... ${name} = <digits>;\" for the studio page")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

format_value(screen_width screen_width)
format_value(full_height full_height)
format_value(strip_height strip_height)
format_value(screen_pixel_bytes pixel_bytes)
math(EXPR full_bytes "${screen_width} * ${full_height} * ${pixel_bytes}")
math(EXPR strip_bytes "${screen_width} * ${strip_height} * ${pixel_bytes}")

foreach(number ${screen_width} ${full_height} ${strip_height} ${full_bytes} ${strip_bytes})
  string(REGEX MATCH "(^|[^0-9])${number}([^0-9]|$)" literal "${page}")
  if(literal)
    message(FATAL_ERROR "${INPUT}: holds the number ${number}, one of the screen's sizes; write the name of the "
                        "value (REELPACK-SCREEN-WIDTH, ...) instead")
  endif()
endforeach()
set(format_names SCREEN-WIDTH FULL-HEIGHT STRIP-HEIGHT PIXEL-BYTES)
set(value_SCREEN-WIDTH ${screen_width})
set(value_FULL-HEIGHT ${full_height})
set(value_STRIP-HEIGHT ${strip_height})
set(value_PIXEL-BYTES ${pixel_bytes})
foreach(name IN LISTS format_names)
  string(REPLACE "REELPACK-${name}" "${value_${name}}" page "${page}")
endforeach()
string(REGEX MATCHALL "REELPACK-[A-Z]+(-[A-Z]+)*" left "${page}")
list(REMOVE_ITEM left REELPACK-SCRIPT-HASH REELPACK-STYLE-HASH)
if(left)
  list(REMOVE_DUPLICATES left)
  list(JOIN left ", " left_text)
  list(JOIN format_names ", " names_text)
  message(FATAL_ERROR "${INPUT}: unknown names ${left_text}; the build writes in these, each after REELPACK-: "
                      "${names_text}")
endif()

# The text between open and the next close, which must each appear once.
function(element_text open close out)
  string(FIND "${page}" "${open}" start)
  string(FIND "${page}" "${open}" last REVERSE)
  if(start EQUAL -1 OR NOT start EQUAL last)
    message(FATAL_ERROR "${INPUT}: \"${open}\" must appear exactly once")
  endif()
  string(LENGTH "${open}" open_length)
  math(EXPR start "${start} + ${open_length}")
  string(SUBSTRING "${page}" ${start} -1 rest)
  string(FIND "${rest}" "${close}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${INPUT}: no \"${close}\" after \"${open}\"")
  endif()
  string(SUBSTRING "${rest}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

element_text("<script>" "</script>" script)
element_text("<style>" "</style>" style)
csp_hash("${script}" script_hash)
csp_hash("${style}" style_hash)
foreach(name SCRIPT STYLE)
  string(FIND "${page}" "REELPACK-${name}-HASH" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT}: the policy has no REELPACK-${name}-HASH")
  endif()
endforeach()
string(REPLACE "REELPACK-SCRIPT-HASH" "${script_hash}" page "${page}")
string(REPLACE "REELPACK-STYLE-HASH" "${style_hash}" page "${page}")
element_text("<meta http-equiv=\"Content-Security-Policy\" content=\"" "\"" policy)
string(APPEND policy "; frame-ancestors 'none'")

# A script of its own (studio.js), served as it stands.
set(script_file "")
if(SCRIPT AND EXISTS "${SCRIPT}")
  file(READ "${SCRIPT}" script_file)
  string(REPLACE "\r" "" script_file "${script_file}")
endif()

set(delimiter "reelpage")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT}: holds \")${delimiter}\"\", which ends a raw string literal")
endif()

# text as raw string literals of at most 4000 characters, one a line
# (an empty string when there is no text).
function(pieces text out count)
  set(result "")
  set(n 0)
  string(LENGTH "${text}" length)
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${text}" ${i} 4000 piece)
    string(APPEND result "    R\"${delimiter}(${piece})${delimiter}\",\n")
    math(EXPR i "${i} + 4000")
    math(EXPR n "${n} + 1")
  endwhile()
  if(n EQUAL 0)
    set(result "    \"\",\n")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
  set(${count} ${n} PARENT_SCOPE)
endfunction()
pieces("${page}" page_pieces page_count)
pieces("${script_file}" script_pieces script_count)

file(WRITE "${OUTPUT}.new"
"// Made by cmake/embed_studio.cmake from src/studio/studio.html; do not edit.
#include \"studio/studio_page.h\"

#include \"image/image_format.h\"

// The values written into the page, as the build read them from
// image/image_format.h, against the constants themselves.
static_assert(reelpack::screen_width == ${screen_width});
static_assert(reelpack::full_height == ${full_height});
static_assert(reelpack::strip_height == ${strip_height});
static_assert(reelpack::screen_pixel_bytes == ${pixel_bytes});

namespace reelpack {

const char* const studio_page_pieces[] = {
${page_pieces}};
const std::size_t studio_page_piece_count = ${page_count};
const char* const studio_script_pieces[] = {
${script_pieces}};
const std::size_t studio_script_piece_count = ${script_count};
const char* const studio_page_policy = R\"${delimiter}(${policy})${delimiter}\";

}  // namespace reelpack
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
