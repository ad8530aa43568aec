# csp_hash(TEXT OUT): OUT becomes the base64 of the SHA-256 of TEXT, as a
# Content-Security-Policy hash source wants it. The pages built into the
# tools (cmake/embed_player.cmake, cmake/embed_studio.cmake) name their one
# script and their one style sheet by it.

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
