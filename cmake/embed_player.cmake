# Turns the player page, INPUT (src/inspect/player/player.html), into the
# C++ source OUTPUT that reelinspect is built with (see player_page.h).
#
# The page allows, by its Content-Security-Policy, only the one script and
# the one style sheet that it holds: the policy names them by the base64 of
# their SHA-256, which this script works out and puts in place of
# REELINSPECT-SCRIPT-HASH and REELINSPECT-STYLE-HASH. The image goes where
# <!--REELINSPECT-IMAGE--> stands, in script elements of a type that the
# browser does not run, which the policy therefore need not name.
#
# cmake -DINPUT=player.html -DOUTPUT=player_page.cpp -P embed_player.cmake

file(READ "${INPUT}" page)
# The HTML parser reads a CR LF line end as LF, and the hash must be of
# what the browser sees; a checkout with CR LF line ends gives the same page.
string(REPLACE "\r" "" page "${page}")
string(REGEX MATCH "[^\t\n -~]" odd "${page}")
if(odd)
  message(FATAL_ERROR "${INPUT}: only ASCII is allowed (write other characters as entities or \\u escapes)")
endif()

# The base64 of the SHA-256 of text, as a CSP hash source wants it.
function(csp_hash text out)
  string(SHA256 hex "${text}")
  set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(result "")
  string(LENGTH "${hex}" hex_length)
  set(i 0)
  while(i LESS hex_length)
    math(EXPR left "${hex_length} - ${i}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${i} ${left} group)
    # A group of 1 to 3 bytes, shifted up to 24 bits.
    math(EXPR bits "0x${group} << ((6 - ${left}) * 4)")
    math(EXPR sextets "(${left} / 2 * 8 + 5) / 6")
    foreach(k 0 1 2 3)
      if(k LESS sextets)
        math(EXPR d "(${bits} >> (18 - 6 * ${k})) & 63")
        string(SUBSTRING "${digits}" ${d} 1 c)
        string(APPEND result "${c}")
      else()
        string(APPEND result "=")
      endif()
    endforeach()
    math(EXPR i "${i} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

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
