# Turns the studio's page, PAGE (src/studio/studio.html), and its script,
# SCRIPT (src/studio/studio.js, when there is one), into the C++ source
# OUTPUT that reelpack serves them from (see src/studio/studio_page.h).
#
# The page is served with a Content-Security-Policy header that allows its
# own scripts from the server ('self': /studio.js, /player.js) and each
# inline <script> and <style> element of the page by the base64 of its
# SHA-256, which this script works out.
#
# cmake -DPAGE=studio.html -DSCRIPT=studio.js -DOUTPUT=studio_page.cpp -P embed_studio.cmake

include(${CMAKE_CURRENT_LIST_DIR}/csp_hash.cmake)

function(read_ascii name out)
  file(READ "${name}" text)
  # The HTML parser reads CR LF as LF, and the hashes must be of what the
  # browser sees.
  string(REPLACE "\r" "" text "${text}")
  string(REGEX MATCH "[^\t\n -~]" odd "${text}")
  if(odd)
    message(FATAL_ERROR "${name}: only ASCII is allowed (write other characters as entities or \\u escapes)")
  endif()
  if(text MATCHES "\\)reelstudio\"")
    message(FATAL_ERROR "${name}: holds \")reelstudio\"\", which ends a raw string literal")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_ascii("${PAGE}" page)
set(script "")
if(SCRIPT AND EXISTS "${SCRIPT}")
  read_ascii("${SCRIPT}" script)
endif()

# The hash of the text of every element that opens with open (exactly,
# so "<script>" and not "<script src=...>") and ends with close.
function(inline_hashes open close out)
  set(rest "${page}")
  set(hashes "")
  string(LENGTH "${open}" open_length)
  string(FIND "${rest}" "${open}" start)
  while(NOT start EQUAL -1)
    math(EXPR start "${start} + ${open_length}")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "${close}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${PAGE}: no \"${close}\" after \"${open}\"")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} text)
    csp_hash("${text}" hash)
    string(APPEND hashes " 'sha256-${hash}'")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    string(FIND "${rest}" "${open}" start)
  endwhile()
  set(${out} "${hashes}" PARENT_SCOPE)
endfunction()

inline_hashes("<script>" "</script>" script_hashes)
inline_hashes("<style>" "</style>" style_hashes)
set(policy "default-src 'none'; script-src 'self'${script_hashes}; style-src 'self'${style_hashes}; img-src 'self' blob: data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

# text as raw string literals of at most 4000 characters, one a line.
function(pieces text out count)
  set(result "")
  set(n 0)
  string(LENGTH "${text}" length)
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${text}" ${i} 4000 piece)
    string(APPEND result "    R\"reelstudio(${piece})reelstudio\",\n")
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
pieces("${script}" script_pieces script_count)
file(WRITE "${OUTPUT}.new"
"// Made by cmake/embed_studio.cmake from src/studio/studio.html; do not edit.
#include \"studio/studio_page.h\"

namespace reelpack {

const char* const studio_page_pieces[] = {
${page_pieces}};
const std::size_t studio_page_piece_count = ${page_count};
const char* const studio_script_pieces[] = {
${script_pieces}};
const std::size_t studio_script_piece_count = ${script_count};
const char* const studio_page_policy = \"${policy}\";

}  // namespace reelpack
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
