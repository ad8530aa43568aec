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
# cmake -DINPUT=player.html -DFORMAT=image_format.h -DOUTPUT=player_page.cpp -P embed_player.cmake

file(READ "${INPUT}" page)
# The HTML parser reads a CR LF line end as LF, and the hash must be of
# what the browser sees; a checkout with CR LF line ends gives the same page.
string(REPLACE "\r" "" page "${page}")
string(REGEX MATCH "[^\t\n -~]" odd "${page}")
if(odd)
  message(FATAL_ERROR "${INPUT}: only ASCII is allowed (write other characters as entities or \\u escapes)")
endif()

file(READ "${FORMAT}" format)
# The value of the integer constant name in FORMAT, written there as
# "inline constexpr std::TYPE name = DIGITS;".
function(format_value name out)
  string(REGEX MATCH "inline constexpr std::[a-z0-9_]+ ${name} = ([0-9]+);" found "${format}")
  if(NOT found)
    message(FATAL_ERROR "${FORMAT}: no \"inline constexpr std::... ${name} = <digits>;\" for the player page")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

format_value(screen_width screen_width)
format_value(full_height full_height)
format_value(strip_height strip_height)
format_value(screen_pixel_bytes pixel_bytes)
format_value(image_header_size header_size)
format_value(last_frame_offset last_frame_offset)
format_value(record_length_size record_length_size)
math(EXPR full_bytes "${screen_width} * ${full_height} * ${pixel_bytes}")
math(EXPR strip_bytes "${screen_width} * ${strip_height} * ${pixel_bytes}")

# The flag bytes, from the table header_flags: {"name", name_offset, ...}.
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
  format_value(${CMAKE_MATCH_2} flag_offset)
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

# The screen's numbers, which the page writes by their names instead.
foreach(number ${screen_width} ${full_height} ${strip_height} ${full_bytes} ${strip_bytes})
  string(REGEX MATCH "(^|[^0-9])${number}([^0-9]|$)" literal "${page}")
  if(literal)
    message(FATAL_ERROR "${INPUT}: holds the number ${number}, one of the screen's sizes; write the name of the "
                        "value (REELINSPECT-SCREEN-WIDTH, ...) or use the script's constants instead")
  endif()
endforeach()
foreach(name IN LISTS format_names)
  string(REPLACE "REELINSPECT-${name}" "${value_${name}}" page "${page}")
endforeach()
string(REGEX MATCHALL "REELINSPECT-[A-Z]+(-[A-Z]+)*" left "${page}")
list(REMOVE_ITEM left REELINSPECT-SCRIPT-HASH REELINSPECT-STYLE-HASH REELINSPECT-IMAGE)
if(left)
  list(REMOVE_DUPLICATES left)
  list(JOIN left ", " left_text)
  list(JOIN format_names ", " names_text)
  message(FATAL_ERROR "${INPUT}: unknown names ${left_text}; the build writes in these, each after REELINSPECT-: "
                      "${names_text}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/csp_hash.cmake)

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
  string(FIND "${page}" "REELINSPECT-${name}-HASH" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT}: the policy has no REELINSPECT-${name}-HASH")
  endif()
endforeach()
string(REPLACE "REELINSPECT-SCRIPT-HASH" "${script_hash}" page "${page}")
string(REPLACE "REELINSPECT-STYLE-HASH" "${style_hash}" page "${page}")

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

set(delimiter "reelpage")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT}: holds \")${delimiter}\"\", which ends a raw string literal")
endif()

# text as raw string literals of at most 4000 characters, one a line.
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
  set(${out} "${result}" PARENT_SCOPE)
  set(${count} ${n} PARENT_SCOPE)
endfunction()

pieces("${head}" head_pieces head_count)
pieces("${tail}" tail_pieces tail_count)
file(WRITE "${OUTPUT}.new"
"// Made by cmake/embed_player.cmake from src/inspect/player/player.html; do not edit.
#include \"inspect/player/player_page.h\"

#include <iterator>
#include <string_view>

#include \"image/image_format.h\"

// The values written into the page, as the build read them from
// image/image_format.h, against the constants themselves.
static_assert(reelpack::screen_width == ${screen_width});
static_assert(reelpack::full_height == ${full_height});
static_assert(reelpack::strip_height == ${strip_height});
static_assert(reelpack::screen_pixel_bytes == ${pixel_bytes});
static_assert(reelpack::screen_frame_bytes == ${full_bytes});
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
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
