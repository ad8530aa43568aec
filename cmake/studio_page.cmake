# The studio page of reelpack --studio, built in from its one source file,
# src/studio/studio.html, with the screen's sizes written in from
# image/image_format.h and its policy's hashes worked out
# (cmake/embed_studio.cmake). Included by the CMake of the studio's folder
# after its reel_library, whose include root holds studio/studio_page.h:
# it defines the library reel_studio_page, which that library links.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/generated/studio_page.cpp
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/src/studio/studio.html
          -DFORMAT=${PROJECT_SOURCE_DIR}/src/image/image_format.h
          -DOUTPUT=${PROJECT_BINARY_DIR}/generated/studio_page.cpp -P ${PROJECT_SOURCE_DIR}/cmake/embed_studio.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/src/studio/studio.html ${PROJECT_SOURCE_DIR}/src/image/image_format.h
          ${PROJECT_SOURCE_DIR}/cmake/embed_studio.cmake ${PROJECT_SOURCE_DIR}/cmake/csp_hash.cmake
  COMMENT "Building the studio page into reelpack"
  VERBATIM)
add_library(reel_studio_page STATIC ${PROJECT_BINARY_DIR}/generated/studio_page.cpp)
target_include_directories(reel_studio_page PRIVATE ${PROJECT_BINARY_DIR}/include-roots/studio)
target_link_libraries(reel_studio_page PRIVATE reel_image)
