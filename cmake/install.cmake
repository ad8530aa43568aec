# What `cmake --install` puts where, and the Debian package that CPack
# builds from the same rules. Included at the end of the top-level
# CMakeLists.txt, after every target is defined, so that the tests of
# if(TARGET reelinspect) below find reelinspect when the build has it.
include(GNUInstallDirs)

# Man pages are installed compressed, as the distribution ships its own.
find_program(REELPACK_GZIP gzip REQUIRED)

# Installs one tool with its man page and its bash completion. The bash
# completion directory is the one that bash-completion loads on demand, by
# command name; the one script serves both tools.
function(reelpack_install_tool tool)
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(page ${PROJECT_SOURCE_DIR}/man/${tool}.1)
  set(packed ${PROJECT_BINARY_DIR}/man/${tool}.1.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/${tool}.1
    COMMAND ${REELPACK_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/man/${tool}.1
    DEPENDS ${page}
    COMMENT "Compressing the man page ${tool}(1)"
    VERBATIM)
  add_custom_target(${tool}_man ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES ${PROJECT_SOURCE_DIR}/completion/reelpack.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME ${tool})
endfunction()

reelpack_install_tool(reelpack)
if(TARGET reelinspect)
  reelpack_install_tool(reelinspect)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Who maintains the Debian package. A packager who builds it for others sets
# this to their own name and address; it fills the package's Maintainer
# field and signs its changelog entry.
set(REELPACK_MAINTAINER "reelpack developers <reelpack@users.noreply.invalid>"
  CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

# Writes content to path, leaving the file alone (and its time) when it
# already holds that content.
function(reelpack_write_if_changed path content)
  file(WRITE ${path}.new "${content}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
endfunction()

# The copyright file, as Debian expects it beside the documentation: LICENSE
# in the machine-readable copyright format, its "Copyright (c)" line as the
# Copyright field and the paragraphs after it as the license text, each line
# indented by one blank and each empty line written as " .". It is made
# again whenever LICENSE changes.
set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
file(READ ${license_file} license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by the license text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
set(license_text "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
reelpack_write_if_changed(${PROJECT_BINARY_DIR}/doc/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${REELPACK_MAINTAINER}

Files: *
Copyright: ${copyright_holders}
License: Expat
 ${license_text}
")

# The changelog of this native package: one entry for the version in
# project(), signed by the maintainer and dated when the build was
# configured, or at SOURCE_DATE_EPOCH when that is set (string(TIMESTAMP)
# honours it), so that a reproducible build gives the same file. It is
# installed compressed, without a name or a time in the gzip header.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
reelpack_write_if_changed(${PROJECT_BINARY_DIR}/doc/changelog
"${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${REELPACK_MAINTAINER}  ${changelog_date}
")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND ${REELPACK_GZIP} -9 -n -k -f ${PROJECT_BINARY_DIR}/doc/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(reelpack_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The packaging tests install this build and package it, so they need to
# know where it lies, which tools it makes, its version, and the man pages
# and the changelog compressed.
if(TARGET reelpack_tests)
  target_compile_definitions(reelpack_tests PRIVATE
    REELPACK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    REELPACK_BUILD_DIR="${PROJECT_BINARY_DIR}"
    REELPACK_CMAKE_COMMAND="${CMAKE_COMMAND}"
    REELPACK_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
    REELPACK_VERSION="${PROJECT_VERSION}")
  add_dependencies(reelpack_tests reelpack_man reelpack_changelog)
  if(TARGET reelinspect)
    target_compile_definitions(reelpack_tests PRIVATE REELPACK_WITH_INSPECT=1)
    add_dependencies(reelpack_tests reelinspect reelinspect_man)
  endif()
endif()

# The Debian package: `cpack --config CPackConfig.cmake` in the build
# directory writes reelpack_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reelpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${REELPACK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build boot animation images for a 960x544 handheld console")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "reelpack builds boot_animation.img, the file that a handheld console with a\n"
  "960x544 screen plays while it starts, from an animated GIF, a video clip,\n"
  "a numbered series of still images or a numbered series of raw frames. It\n"
  "runs ImageMagick's convert (ffprobe and ffmpeg for a clip) and gzip and\n"
  "writes the image itself.")
if(TARGET reelinspect)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "\n"
    "reelinspect checks such an image, reports what the console will play, and\n"
    "writes its frames as PNG files or a preview of the animation.")
endif()
# The programs that the tools start; the libraries that they link (libc,
# libstdc++, giflib and, for reelinspect, zlib) come from dpkg-shlibdeps, or from
# the fixed list below where it is missing. gzip is essential, so it is
# always installed, but the compressor's "-k" (keep the input) came with
# gzip 1.6.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "imagemagick, gzip (>= 1.6)")
# ffprobe and ffmpeg only for video clips (-v, -sv, -lv): recommended, so
# that apt installs them by default, but a system that packs GIFs and stills
# only need not take ffmpeg and its many libraries.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
# reelinspect's contact sheets set their labels in DejaVu Sans.
if(TARGET reelinspect)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", fonts-dejavu-core")
endif()
find_program(REELPACK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(REELPACK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libstdc++6, libgcc-s1, libgif7")
  if(TARGET reelinspect)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", zlib1g")
  endif()
endif()
include(CPack)
