# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers.
#   cmake -S . -B build-windows/project -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix-threads variant is used because the C++ standard library's
# threads (std::thread, std::mutex) need it. Everything is linked statically
# (libstdc++, libgcc, winpthread), so that the .exe files run without MinGW
# DLLs beside them. zlib and giflib come from the static builds of Debian's
# sources that scripts/windows.sh puts in build-windows/deps (override with
# -DREELPACK_WINDOWS_DEPS=DIR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT REELPACK_WINDOWS_DEPS)
  get_filename_component(REELPACK_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" ABSOLUTE)
endif()
set(REELPACK_WINDOWS_DEPS "${REELPACK_WINDOWS_DEPS}" CACHE PATH "Static Windows libraries built by scripts/windows.sh")

# Libraries and headers are looked up only in the MinGW sysroot and the
# deps folder, never among the build machine's own; programs (cmake's tools)
# only on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${REELPACK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefer the static archives: libz.a over libz.dll.a.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# find_package(ZLIB) finds /usr/x86_64-w64-mingw32/lib/libz.a by itself;
# find_package(GIF) needs pointing at the deps folder.
set(GIF_INCLUDE_DIR "${REELPACK_WINDOWS_DEPS}/include" CACHE PATH "")
set(GIF_LIBRARY "${REELPACK_WINDOWS_DEPS}/lib/libgif.a" CACHE FILEPATH "")
# zlib too, built there from Debian's source, whose sources the release
# ships; the sysroot's (libz-mingw-w64-dev) only where there is none.
if(EXISTS "${REELPACK_WINDOWS_DEPS}/lib/libz.a")
  set(ZLIB_INCLUDE_DIR "${REELPACK_WINDOWS_DEPS}/include" CACHE PATH "")
  set(ZLIB_LIBRARY "${REELPACK_WINDOWS_DEPS}/lib/libz.a" CACHE FILEPATH "")
endif()
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Tests built here are run through wine (CMAKE_CROSSCOMPILING_EMULATOR is
# what ctest and gtest_discover_tests use).
find_program(REELPACK_WINE wine)
if(REELPACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${REELPACK_WINE})
endif()
