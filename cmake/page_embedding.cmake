# The steps that building a page into a program takes whatever the page:
# embed_player.cmake (reelinspect's player page) and embed_studio.cmake
# (reelpack's studio page) include this file and keep only what is their
# own page's: its names, its checks and the C++ source they write.
#
# A page names the values that the build writes in as PREFIX-<NAME>
# (REELINSPECT-SCREEN-WIDTH, REELPACK-SCREEN-WIDTH, ...), and its
# Content-Security-Policy names its one script and its one style sheet as
# PREFIX-SCRIPT-HASH and PREFIX-STYLE-HASH.

include(${CMAKE_CURRENT_LIST_DIR}/csp_hash.cmake)

# What ends each raw string literal that the pages are written out as.
set(page_delimiter "reelpage")

# page_read(FILE OUT): the text of the page FILE, as the browser reads it.
# The HTML parser reads a CR LF line end as LF, and the hashes must be of
# what the browser sees; a checkout with CR LF line ends gives the same page.
function(page_read file out)
  file(READ "${file}" text)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX MATCH "[^\t\n -~]" odd "${text}")
  if(odd)
    message(FATAL_ERROR "${file}: only ASCII is allowed (write other characters as entities or \\u escapes)")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# page_format_values(FORMAT WHAT NAME OUT [NAME OUT ...]): sets each OUT to
# the value of the integer constant NAME in FORMAT (image_format.h),
# written there as "inline constexpr std::TYPE NAME = DIGITS;". WHAT names
# the page that needs it ("player page") when FORMAT has no such line.
function(page_format_values format what)
  file(READ "${format}" text)
  set(pairs ${ARGN})
  list(LENGTH pairs length)
  while(length GREATER 0)
    list(POP_FRONT pairs name out)
    math(EXPR length "${length} - 2")
    string(REGEX MATCH "inline constexpr std::[a-z0-9_]+ ${name} = ([0-9]+);" found "${text}")
    if(NOT found)
      message(FATAL_ERROR "${format}: no \"inline constexpr std::... ${name} = <digits>;\" for the ${what}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endwhile()
endfunction()

# page_screen_sizes(FORMAT WHAT): the screen's sizes from FORMAT, as
# screen_width, full_height, strip_height and pixel_bytes, and the bytes of
# a frame of each height, full_bytes and strip_bytes; screen_numbers lists
# the numbers that a page may not spell out, and screen_checks holds the
# lines of C++ that check the first four against the header's constants.
function(page_screen_sizes format what)
  page_format_values("${format}" "${what}" screen_width screen_width full_height full_height
                     strip_height strip_height screen_pixel_bytes pixel_bytes)
  math(EXPR full_bytes "${screen_width} * ${full_height} * ${pixel_bytes}")
  math(EXPR strip_bytes "${screen_width} * ${strip_height} * ${pixel_bytes}")
  foreach(name screen_width full_height strip_height pixel_bytes full_bytes strip_bytes)
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
  set(screen_numbers ${screen_width} ${full_height} ${strip_height} ${full_bytes} ${strip_bytes} PARENT_SCOPE)
  set(screen_checks
"// The values written into the page, as the build read them from
// image/image_format.h, against the constants themselves.
static_assert(reelpack::screen_width == ${screen_width});
static_assert(reelpack::full_height == ${full_height});
static_assert(reelpack::strip_height == ${strip_height});
static_assert(reelpack::screen_pixel_bytes == ${pixel_bytes});
" PARENT_SCOPE)
endfunction()

# page_refuse_numbers(INPUT PAGE NUMBERS PREFIX ALSO): fails when PAGE, the
# text of INPUT, spells out one of NUMBERS (the screen's sizes) as a
# number of its own, rather than naming it for the build to write in. ALSO
# is said after the advice to write the name (" or use ..."), or empty.
function(page_refuse_numbers input page numbers prefix also)
  foreach(number IN LISTS numbers)
    string(REGEX MATCH "(^|[^0-9])${number}([^0-9]|$)" literal "${page}")
    if(literal)
      message(FATAL_ERROR "${input}: holds the number ${number}, one of the screen's sizes; write the name of the "
                          "value (${prefix}-SCREEN-WIDTH, ...)${also} instead")
    endif()
  endforeach()
endfunction()

# page_write_names(INPUT PAGE_VAR PREFIX NAMES [KEPT ...]): writes in each
# PREFIX-<NAME> of NAMES in the page held by the variable PAGE_VAR, as the
# value of the caller's variable value_<NAME>, and fails when the page
# then names anything else after PREFIX- than the policy's two hashes and
# the names KEPT, which the caller writes in itself.
function(page_write_names input page_var prefix names)
  set(page "${${page_var}}")
  foreach(name IN LISTS names)
    string(REPLACE "${prefix}-${name}" "${value_${name}}" page "${page}")
  endforeach()
  string(REGEX MATCHALL "${prefix}-[A-Z]+(-[A-Z]+)*" left "${page}")
  set(kept SCRIPT-HASH STYLE-HASH ${ARGN})
  list(TRANSFORM kept PREPEND "${prefix}-")
  list(REMOVE_ITEM left ${kept})
  if(left)
    list(REMOVE_DUPLICATES left)
    list(JOIN left ", " left_text)
    list(JOIN names ", " names_text)
    message(FATAL_ERROR "${input}: unknown names ${left_text}; the build writes in these, each after ${prefix}-: "
                        "${names_text}")
  endif()
  set(${page_var} "${page}" PARENT_SCOPE)
endfunction()

# page_element_text(INPUT PAGE OPEN CLOSE OUT): the text of PAGE between
# OPEN and the next CLOSE; OPEN must appear in it exactly once.
function(page_element_text input page open close out)
  string(FIND "${page}" "${open}" start)
  string(FIND "${page}" "${open}" last REVERSE)
  if(start EQUAL -1 OR NOT start EQUAL last)
    message(FATAL_ERROR "${input}: \"${open}\" must appear exactly once")
  endif()
  string(LENGTH "${open}" open_length)
  math(EXPR start "${start} + ${open_length}")
  string(SUBSTRING "${page}" ${start} -1 rest)
  string(FIND "${rest}" "${close}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${input}: no \"${close}\" after \"${open}\"")
  endif()
  string(SUBSTRING "${rest}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# page_write_hashes(INPUT PAGE_VAR PREFIX): puts the hashes of the page's
# one <script> and one <style> element in place of PREFIX-SCRIPT-HASH and
# PREFIX-STYLE-HASH in the page held by PAGE_VAR, which its policy must
# name; sets script_hash and style_hash to them.
function(page_write_hashes input page_var prefix)
  set(page "${${page_var}}")
  page_element_text("${input}" "${page}" "<script>" "</script>" script)
  page_element_text("${input}" "${page}" "<style>" "</style>" style)
  csp_hash("${script}" script_hash)
  csp_hash("${style}" style_hash)
  foreach(name SCRIPT STYLE)
    string(FIND "${page}" "${prefix}-${name}-HASH" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${input}: the policy has no ${prefix}-${name}-HASH")
    endif()
  endforeach()
  string(REPLACE "${prefix}-SCRIPT-HASH" "${script_hash}" page "${page}")
  string(REPLACE "${prefix}-STYLE-HASH" "${style_hash}" page "${page}")
  set(${page_var} "${page}" PARENT_SCOPE)
  set(script_hash "${script_hash}" PARENT_SCOPE)
  set(style_hash "${style_hash}" PARENT_SCOPE)
endfunction()

# page_refuse_delimiter(INPUT PAGE): fails when PAGE, the text of INPUT,
# holds what would end one of the raw string literals it is written as.
function(page_refuse_delimiter input page)
  string(FIND "${page}" ")${page_delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input}: holds \")${page_delimiter}\"\", which ends a raw string literal")
  endif()
endfunction()

# page_pieces(TEXT OUT COUNT): TEXT as raw string literals of at most 4000
# characters, one a line, in OUT, and their number in COUNT (no line at
# all for an empty TEXT).
function(page_pieces text out count)
  set(result "")
  set(n 0)
  string(LENGTH "${text}" length)
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${text}" ${i} 4000 piece)
    string(APPEND result "    R\"${page_delimiter}(${piece})${page_delimiter}\",\n")
    math(EXPR i "${i} + 4000")
    math(EXPR n "${n} + 1")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
  set(${count} ${n} PARENT_SCOPE)
endfunction()

# page_write_source(OUTPUT TEXT): writes TEXT as OUTPUT, by way of a new
# file renamed into place, so that a step that fails leaves no half a file.
function(page_write_source output text)
  file(WRITE "${output}.new" "${text}")
  file(RENAME "${output}.new" "${output}")
endfunction()
