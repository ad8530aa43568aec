#!/usr/bin/env bash
# Sets up the Windows cross build on a Debian machine and proves its tools:
# the MinGW-w64 compilers and wine, a Windows ImageMagick convert.exe, a
# gzip.exe and static giflib and googletest built from source, the fake
# programs and the driver of the Windows tests; then builds the project
# itself, packs the release zip and runs the end-to-end tests under wine,
# all under build-windows/. Every tool step is skipped when its result is
# there already; each step prints one line, and long output goes to
# build-windows/logs/.
#
# Usage: scripts/windows.sh [all|programs|tools|selftest|project|test|versions|update-lock]
#   programs  install the packages and make every program of the release
#             zip's tools folder from the sources that
#             scripts/windows-sources.lock names
#   tools     programs, then googletest, the wine prefix and the fakes
#   selftest  tools, then check under wine that convert.exe and gzip.exe give
#             the same bytes as Linux convert and gzip
#   project   tools, then cross-build reelpack.exe and reelinspect.exe
#             (statically linked) into build-windows/project with
#             cmake/mingw-w64-x86_64.cmake, and pack
#             build-windows/reelpack-windows-x64.zip
#   test      project, then the end-to-end tests (tests/windows/e2e.sh)
#   all       (the default) tools, selftest, project and test
#   versions  print the locked versions as a Markdown table
#   update-lock  lock the newest sources that Debian's archive serves, after
#             "all" has passed with them
# The sources come from Debian's archive, else from the folder that
# WINDOWS_SOURCES names (a mirror such as ../shared/windows-sources).
# Each stops at the first step that fails, with a non-zero status. One run
# at a time uses a build-windows/; a second one waits (see windows_locked).
# Sourced (". scripts/windows.sh"), it only defines the functions and the
# variables, so that another script can call windows_env, windows_selftest
# and the rest.
set -euo pipefail
# A command that fails inside $(...) ends the substitution's shell too, so
# that its status reaches the assignment or command around it.
shopt -s inherit_errexit

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WIN=$REPO/build-windows
WIN_LOGS=$WIN/logs
WIN_TOOLS=$WIN/tools
WIN_DEPS=$WIN/deps
WIN_FAKES=$WIN/fakes
MINGW=x86_64-w64-mingw32
MINGW_CC=$MINGW-gcc-posix

# nasm assembles the SIMD code of libjpeg-turbo, libvpx and ffmpeg; ffmpeg
# (Debian's, for Linux) is what the Windows ffmpeg.exe is checked against.
# The end-to-end tests talk to the studio's server with curl, read its JSON
# with python3 and its listening socket with ss (iproute2).
WIN_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev imagemagick gzip
  cmake make xz-utils libgtest-dev zip unzip nasm pkg-config ffmpeg fonts-dejavu-core curl python3 iproute2)

# Wine runs quietly, without a display, and in a prefix of its own. Mono and
# Gecko are switched off so that creating the prefix never asks to install
# them.
windows_env() {
  export WINEPREFIX=$WIN/wine
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  unset DISPLAY WAYLAND_DISPLAY
}

# step NAME DONE-TEST FUNCTION: runs FUNCTION with its output in
# logs/NAME.log unless DONE-TEST already succeeds, and prints one line.
# A step must not be called from a condition (if, while, !) or from any but
# the last command of an && or || list: bash switches errexit off there,
# down through every function and subshell called from it, even after a
# set -e, so the step would go on past a failing command and report success.
# It checks for that and refuses.
step() {
  local name=$1 done_test=$2 fn=$3 start status
  # shellcheck disable=SC2155  # local keeps the probe's own status out
  local errexit_probe=$(set -e; false; echo off)
  if [ "$errexit_probe" = off ]; then
    echo "step $name: called where errexit is off (in a condition or an && or || list); run it as a command of its own" >&2
    return 1
  fi
  mkdir -p "$WIN_LOGS"
  if eval "$done_test"; then
    printf '%-9s cached\n' "$name"
    return 0
  fi
  start=$(date +%s.%N)
  # In a subshell, outside any condition, so that errexit holds inside the
  # step and its cd and exports stay there.
  set +e
  (
    set -e
    "$fn"
  ) >"$WIN_LOGS/$name.log" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    printf '%-9s FAILED, see %s\n' "$name" "${WIN_LOGS#"$REPO"/}/$name.log" >&2
    tail -n 20 "$WIN_LOGS/$name.log" >&2
    return 1
  fi
  printf '%-9s done in %.1fs\n' "$name" "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing_packages() {
  local p
  for p in "${WIN_PACKAGES[@]}"; do installed "$p" || echo "$p"; done
}

# Checked here rather than as a step, so that a user who is not root gets
# the install line on the terminal.
windows_packages() {
  local missing
  mapfile -t missing < <(missing_packages)
  if [ ${#missing[@]} -eq 0 ]; then
    printf '%-9s cached\n' packages
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  install_packages() {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  }
  step packages false install_packages
}

# --- Debian sources, through an apt configuration of our own ---------------
# A fresh machine has no deb-src entries. Rather than change /etc/apt, the
# machine's own deb entries are turned into deb-src lines in a private
# sources list, with private lists and cache, used only by these commands.
APT_DIR=$WIN/apt
apt_private() {
  apt-get -q \
    -o Dir::Etc::sourcelist="$APT_DIR/sources.list" \
    -o Dir::Etc::sourceparts="$APT_DIR/sources.list.d" \
    -o Dir::State="$APT_DIR/state" \
    -o Dir::State::status=/var/lib/dpkg/status \
    -o Dir::Cache="$APT_DIR/cache" \
    "$@"
}

# Prints a deb-src line for every enabled deb entry of the machine's Debian
# archives (one-line .list files and deb822 .sources files alike). Other
# archives are left out: they rarely publish sources, and we need none.
derive_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { $1 = "deb-src"; print }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Each stanza: Types, URIs, Suites, Components, Signed-By, Enabled.
    awk '
      function flush(   i, j, u, s, opts) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          nu = split(uris, u, " "); ns = split(suites, s, " ")
          opts = signed != "" ? "[signed-by=" signed "] " : ""
          for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print "deb-src " opts u[i] " " s[j] " " comps
        }
        types = uris = suites = comps = signed = ""; enabled = "yes"
      }
      BEGIN { enabled = "yes" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      # A continuation line (a Signed-By key written inline) cannot be
      # carried into a one-line entry; apt then falls back to its keyrings.
      /^[ \t]/ { next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0
        else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0
        else if (key == "components") comps = $0
        else if (key == "signed-by") signed = $0
        else if (key == "enabled") enabled = tolower($0)
      }
      END { flush() }' "$f"
  done
}

# The archive may be out of reach: with a mirror of the locked sources
# (WINDOWS_SOURCES), the build goes on without the archive's lists, and
# every source comes from the mirror.
do_apt_sources() {
  rm -rf "$APT_DIR"
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/state/lists/partial" "$APT_DIR/cache/archives/partial"
  derive_deb_src | grep -E '[[:space:]][a-z]+://[^[:space:]]*/debian(-security)?(/[^[:space:]]*)?[[:space:]]' \
    | sort -u >"$APT_DIR/sources.list.new"
  cat "$APT_DIR/sources.list.new"
  if ! [ -s "$APT_DIR/sources.list.new" ]; then
    echo "no Debian deb entries found in /etc/apt to derive deb-src entries from"
    [ -n "${WINDOWS_SOURCES:-}" ] || return 1
    echo "taking every source from $WINDOWS_SOURCES"
    return 0
  fi
  mv "$APT_DIR/sources.list.new" "$APT_DIR/sources.list"
  if ! apt_private update; then
    [ -n "${WINDOWS_SOURCES:-}" ] || return 1
    echo "Debian's archive cannot be reached; taking every source from $WINDOWS_SOURCES"
    return 0
  fi
  touch "$APT_DIR/updated"
}

# --- the locked sources -------------------------------------------------------
# scripts/windows-sources.lock names each source package's exact version and
# the SHA-256 of its .dsc. A build takes exactly those files: from Debian's
# archive while it serves that version, else from the mirror folder named by
# WINDOWS_SOURCES (PACKAGE/PACKAGE_VERSION.dsc and the files it lists, as
# ../shared/windows-sources or the sources zip hold them). The .dsc is
# checked against the lock, and dpkg-source checks every other file against
# the .dsc. Only "update-lock" ever takes another version.
WINDOWS_LOCK=${WINDOWS_LOCK:-$REPO/scripts/windows-sources.lock}
# Header-only sources: the project compiles a header of theirs that is
# kept in the repository (third_party/), and no tool step builds them. The
# project step checks that the repository's copy is the locked source's.
WIN_HEADER_PACKAGES=(cpp-httplib)
# Unpacked from the sources zip, the script finds its archives beside it.
if [ -z "${WINDOWS_SOURCES:-}" ] && [ -d "$REPO/sources" ]; then WINDOWS_SOURCES=$REPO/sources; fi

# lock_entry PACKAGE: prints "VERSION SHA256" of PACKAGE's line in the lock.
lock_entry() {
  local entry
  [ -f "$WINDOWS_LOCK" ] || { echo "the lock $WINDOWS_LOCK is missing" >&2; return 1; }
  entry=$(awk -v p="$1" '$1 == p && $1 !~ /^#/ { print $2, $3; exit }' "$WINDOWS_LOCK")
  if ! [[ "$entry" =~ ^[^[:space:]]+\ [0-9a-f]{64}$ ]]; then
    echo "$1: no entry of the form 'PACKAGE VERSION SHA256' in ${WINDOWS_LOCK#"$REPO"/}" >&2
    return 1
  fi
  echo "$entry"
}

# dsc_name PACKAGE VERSION: the .dsc's file name (the version without its
# epoch).
dsc_name() { echo "${1}_${2#*:}.dsc"; }

# dsc_files DSC: the names of the files that a .dsc lists.
dsc_files() {
  awk '/^Files:/ { f = 1; next } /^[^ ]/ { f = 0 } f && NF == 3 { print $3 }' "$1"
}

# dsc_matches DSC SHA256: true when the .dsc is the locked one.
dsc_matches() { [ -f "$1" ] && [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "$2" ]; }

# fetch_locked PACKAGE DIR: puts the locked .dsc of PACKAGE and its files in
# DIR, from the archive or else the mirror, and fails, naming the package,
# when neither has the locked bytes.
fetch_locked() {
  local package=$1 dir=$2 version sha dsc f from
  read -r version sha < <(lock_entry "$package") || return 1
  [ -n "$sha" ] || return 1
  dsc=$(dsc_name "$package" "$version")
  if [ -f "$APT_DIR/updated" ] && (cd "$dir" && apt_private source --download-only --only-source "$package=$version" >&2); then
    if dsc_matches "$dir/$dsc" "$sha"; then return 0; fi
    echo "$package: the archive's $dsc is not the one locked (SHA-256 $sha)" >&2
  else
    echo "$package $version: not served by Debian's archive" >&2
  fi
  find "$dir" -mindepth 1 -delete
  from=${WINDOWS_SOURCES:-}
  if [ -z "$from" ] || ! [ -f "$from/$package/$dsc" ]; then
    echo "$package $version: not in Debian's archive and no mirror holds $dsc (set WINDOWS_SOURCES to a folder with $package/$dsc)" >&2
    return 1
  fi
  if ! dsc_matches "$from/$package/$dsc" "$sha"; then
    echo "$package: $from/$package/$dsc does not match the lock's SHA-256 $sha; the build stops" >&2
    return 1
  fi
  cp "$from/$package/$dsc" "$dir/"
  for f in $(dsc_files "$dir/$dsc"); do
    [ -f "$from/$package/$f" ] || { echo "$package: $from/$package/$f, listed in $dsc, is missing" >&2; return 1; }
    cp "$from/$package/$f" "$dir/"
  done
  echo "$package $version: taken from $from" >&2
}

# debian_source PACKAGE: unpacks the locked source of PACKAGE under
# src/PACKAGE (keeping one that is unpacked already at that version) and
# prints the path of its tree. The version is noted in src/PACKAGE/VERSION
# for the notices and the docs.
debian_source() {
  local dir=$WIN/src/$1 tree= version sha
  read -r version sha < <(lock_entry "$1") || return 1
  [ -n "$sha" ] || return 1
  # A tree unpacked earlier is kept only when it came from the .dsc that
  # the lock names now (src/PACKAGE/LOCKED notes version and checksum).
  if [ "$(cat "$dir/LOCKED" 2>/dev/null)" = "$version $sha" ] && dsc_matches "$dir/$(dsc_name "$1" "$version")" "$sha"; then
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1)
    if [ -n "$tree" ]; then
      echo "$tree"
      return 0
    fi
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  fetch_locked "$1" "$dir" || return 1
  # dpkg-source checks each file against the .dsc's checksums (a missing
  # signature key is only a warning: the lock vouches for the .dsc).
  (cd "$dir" && dpkg-source -x "$(dsc_name "$1" "$version")" >&2) || {
    echo "$1: dpkg-source could not unpack $(dsc_name "$1" "$version"): a file that it lists is missing or does not match its checksum there (see above); the build stops" >&2
    return 1
  }
  echo "$version" >"$dir/VERSION"
  echo "$version $sha" >"$dir/LOCKED"
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

# apt_source PACKAGE: like debian_source, but always unpacks afresh.
apt_source() {
  rm -rf "$WIN/src/$1"
  debian_source "$1"
}

# --- gzip.exe ---------------------------------------------------------------
do_gzip() {
  local tree
  tree=$(apt_source gzip)
  # Debian's patches touch configure.ac and the manual, which would make
  # the build want autoconf, automake and makeinfo to regenerate files that
  # the release ships ready; the generated files are dated after them.
  local now
  now=$(date +%s)
  (cd "$tree" && find . \( -name aclocal.m4 -o -name configure -o -name Makefile.in -o -name config.hin \
    -o -name '*.info' \) -exec touch -d "@$now" {} +)
  # The stack protector that the cross gcc turns on needs libssp; -static
  # keeps it (and everything else) inside the .exe.
  (cd "$tree" && ./configure --host=$MINGW CC=$MINGW_CC LIBS=-lssp LDFLAGS=-static --disable-nls \
    && make -j "$(nproc)")
  mkdir -p "$WIN_TOOLS/gzip"
  cp "$tree/gzip.exe" "$WIN_TOOLS/gzip/gzip.exe"
  # Its debugging sections name the build's folders.
  $MINGW-strip "$WIN_TOOLS/gzip/gzip.exe"
}

# --- giflib -----------------------------------------------------------------
# giflib's Makefile builds shared libraries and tools for the host; the
# library is eight C files, so they are compiled and archived here directly.
do_giflib() {
  local tree obj f
  tree=$(apt_source giflib)
  obj=$WIN/src/giflib-obj
  rm -rf "$obj"
  mkdir -p "$obj" "$WIN_DEPS/lib" "$WIN_DEPS/include"
  for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    [ -f "$tree/$f.c" ] || continue
    $MINGW_CC -O2 -std=gnu99 -Wall -c "$tree/$f.c" -I"$tree" -o "$obj/$f.o"
  done
  rm -f "$WIN_DEPS/lib/libgif.a"
  $MINGW-ar rcs "$WIN_DEPS/lib/libgif.a" "$obj"/*.o
  cp "$tree/gif_lib.h" "$WIN_DEPS/include/gif_lib.h"
}

# --- zlib -------------------------------------------------------------------
# From Debian's zlib source, like giflib: fifteen C files, archived here
# (the source has no MinGW build left). The project, libpng, libtiff,
# FreeType, ImageMagick and ffmpeg all take it from deps/.
do_zlib() {
  local tree obj f
  tree=$(debian_source zlib)
  obj=$WIN/src/zlib-obj
  rm -rf "$obj"
  mkdir -p "$obj" "$WIN_DEPS/lib/pkgconfig" "$WIN_DEPS/include"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    $MINGW_CC -O2 -Wall -c "$tree/$f.c" -I"$tree" -o "$obj/$f.o"
  done
  rm -f "$WIN_DEPS/lib/libz.a"
  $MINGW-ar rcs "$WIN_DEPS/lib/libz.a" "$obj"/*.o
  cp "$tree/zlib.h" "$tree/zconf.h" "$WIN_DEPS/include/"
  local version
  version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$tree/zlib.h")
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: zlib\nDescription: zlib compression library\nVersion: %s\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' \
    "$WIN_DEPS" "$version" >"$WIN_DEPS/lib/pkgconfig/zlib.pc"
}

# --- googletest -------------------------------------------------------------
# The tests link googletest; libgtest-dev ships its source, which is built
# here with the project's toolchain file into deps/.
do_gtest() {
  cmake -S /usr/src/googletest -B "$WIN/src/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$WIN_DEPS" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  cmake --build "$WIN/src/googletest-build" -j "$(nproc)"
  cmake --install "$WIN/src/googletest-build"
}

# --- the libraries of convert.exe ----------------------------------------------
# Each from Debian's source, static, installed into deps/. Where the source
# has a CMake build it is used with the project's toolchain file (Debian's
# libtiff source has no configure at all). pkg-config looks only in deps/
# and the MinGW sysroot, and always answers for static linking.
WIN_BIN=$WIN/bin
write_pkg_config() {
  mkdir -p "$WIN_BIN"
  cat >"$WIN_BIN/$MINGW-pkg-config" <<EOF_PKG
#!/bin/sh
PKG_CONFIG_LIBDIR='$WIN_DEPS/lib/pkgconfig:/usr/$MINGW/lib/pkgconfig' exec pkg-config --static "\$@"
EOF_PKG
  chmod +x "$WIN_BIN/$MINGW-pkg-config"
}

# patched_source PACKAGE PATCH: Debian's source of PACKAGE, unpacked
# afresh, with patches/PATCH applied; prints the path of its tree.
patched_source() {
  local tree
  tree=$(debian_source "$1")
  if [ -f "$tree/.reelpack-patched" ]; then
    rm -rf "$WIN/src/$1"
    tree=$(debian_source "$1")
  fi
  (cd "$tree" && patch -p1 <"$REPO/scripts/patches/$2" >&2 && touch .reelpack-patched)
  echo "$tree"
}

# cmake_library PACKAGE CMAKE-OPTION...: builds and installs Debian's source
# of PACKAGE with CMake.
cmake_library() {
  local package=$1 tree build
  shift
  tree=$(debian_source "$package")
  build=$WIN/src/$package-build
  rm -rf "$build"
  cmake -S "$tree" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$WIN_DEPS" -DCMAKE_INSTALL_LIBDIR="$WIN_DEPS/lib" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" -j "$(nproc)"
  cmake --install "$build"
}

do_libpng() {
  cmake_library libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

# With its SIMD code (nasm), as Debian builds it.
do_libjpeg() {
  cmake_library libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
    -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
}

do_libwebp() {
  local tool
  local options=()
  for tool in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS; do
    options+=("-DWEBP_BUILD_$tool=OFF")
  done
  cmake_library libwebp "${options[@]}" -DWEBP_BUILD_LIBWEBPMUX=ON
}

do_libtiff() {
  cmake_library tiff -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Djpeg=ON -Dzlib=ON
}

# The sheet's labels are drawn by ImageMagick through FreeType, which gets
# a patch of ours (patches/freetype-windows.patch) to open fonts by UTF-8
# names.
do_freetype() {
  patched_source freetype freetype-windows.patch >/dev/null
  cmake_library freetype -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON
}

# --- convert.exe ------------------------------------------------------------
# Debian's ImageMagick 6 source, Q16 without HDRI like Debian's convert,
# with the coders the tools use and nothing that needs a DLL. Our patch
# (patches/imagemagick-windows.patch) mends the Windows-only code that
# Debian's security fixes added and gives convert.exe a Unicode command
# line.
#
# The prefix is compiled in: ImageMagick reads its configuration files
# (policy.xml among them) from the prefix's folders, so it is one that only
# an administrator can create. The tools set MAGICK_CONFIGURE_PATH to the
# tools folder, where Debian's policy.xml lies, which is read first.
# The distributed pixel cache wants <netinet/in.h> as soon as configure
# finds a socket(); without it, it is left out (LIBS gives the winsock
# library that the rest of the code needs). libtool drops a plain -static
# when it links the program; -all-static reaches the linker.
IMAGEMAGICK_PREFIX='C:/Windows/ImageMagick-6'
do_imagemagick() {
  local tree
  tree=$(patched_source imagemagick imagemagick-windows.patch)
  write_pkg_config
  # Debian's patches touch configure.ac and Makefile.am; the generated files
  # that the release ships are dated after them, so that make does not want
  # autoconf and automake.
  local now
  now=$(date +%s)
  (cd "$tree" && find . \( -name aclocal.m4 -o -name configure -o -name Makefile.in -o -name config.h.in \
    -o -name 'config_h.in' \) -exec touch -d "@$now" {} +)
  local without=(bzlib lzma zstd xml fontconfig djvu fftw lcms openexr heic raw openjp2 gvc rsvg wmf jbig dps
    gslib pango raqm flif jxl lqr fpx autotrace x magick-plus-plus perl)
  local options=() w
  for w in "${without[@]}"; do options+=("--without-$w"); done
  (cd "$tree" && PATH="$WIN_BIN:$PATH" ./configure --host=$MINGW CC=$MINGW_CC CXX=$MINGW-g++-posix \
    --prefix="$IMAGEMAGICK_PREFIX" --disable-shared --enable-static --without-modules --disable-openmp \
    --disable-opencl --disable-docs --disable-dependency-tracking --enable-reproducible-build --without-gcc-arch \
    --with-quantum-depth=16 --disable-hdri --with-png --with-jpeg --with-webp --with-tiff --with-zlib \
    --with-freetype "${options[@]}" \
    CPPFLAGS="-I$WIN_DEPS/include" LDFLAGS="-L$WIN_DEPS/lib" LIBS="-lws2_32 -lssp" \
    ac_cv_search_socket=no ac_cv_func_socket=no)
  local coder
  for coder in PNG JPEG WEBP TIFF ZLIB FREETYPE; do
    grep -q "^#define MAGICKCORE_${coder}_DELEGATE 1" "$tree/magick/magick-baseconfig.h" \
      || { echo "configure left out $coder"; return 1; }
  done
  (cd "$tree" && PATH="$WIN_BIN:$PATH" make -j "$(nproc)" \
    LDFLAGS="-L$WIN_DEPS/lib -all-static -municode" utilities/convert.exe)
  mkdir -p "$WIN_TOOLS/imagemagick"
  cp "$tree/utilities/convert.exe" "$WIN_TOOLS/imagemagick/convert.exe"
  $MINGW-strip "$WIN_TOOLS/imagemagick/convert.exe"
  # Debian's policy.xml (its resource limits and refused coders), and the
  # colour names that an installed ImageMagick reads beside it.
  cp "$tree/config/policy.xml" "$tree/config/colors.xml" "$WIN_TOOLS/imagemagick/"
}

# --- ffmpeg.exe and ffprobe.exe ---------------------------------------------
# libvpx, decoders only: ffmpeg's own VP8 and VP9 decoders ignore a WebM's
# alpha channel, which only libvpx's decode.
# libvpx compiles its configure line into the library (and so into
# ffmpeg.exe): the prefix is a neutral one, and the library is installed
# into deps/ through a staging folder, with its pkg-config file pointed
# there.
do_libvpx() {
  local tree build stage
  tree=$(debian_source libvpx)
  build=$WIN/src/libvpx-build
  stage=$WIN/src/libvpx-stage
  rm -rf "$build" "$stage"
  mkdir -p "$build"
  (cd "$build" && CROSS=$MINGW- "$tree/configure" --target=x86_64-win64-gcc --prefix=/libvpx \
    --enable-static --disable-shared --disable-examples --disable-tools --disable-docs --disable-unit-tests \
    --disable-vp8-encoder --disable-vp9-encoder --enable-vp8-decoder --enable-vp9-decoder --as=nasm \
    && make -j "$(nproc)" && make install DESTDIR="$stage")
  mkdir -p "$WIN_DEPS/include" "$WIN_DEPS/lib"
  cp -r "$stage/libvpx/include/." "$WIN_DEPS/include/"
  cp -r "$stage/libvpx/lib/." "$WIN_DEPS/lib/"
  sed -i "s|^prefix=.*|prefix=$WIN_DEPS|" "$WIN_DEPS/lib/pkgconfig/vpx.pc"
  grep -q "^prefix=$WIN_DEPS\$" "$WIN_DEPS/lib/pkgconfig/vpx.pc"
  rm -rf "$stage"
}

# Debian's ffmpeg source with only what the tools read and write, with its
# x86 assembly, LGPL 2.1 or later (no --enable-gpl, no --enable-nonfree).
# The demuxers are exactly the containers of real clips and animations that
# the tools let ffmpeg read (its -format_whitelist), none that reads further
# files (image sequences, playlists, concat scripts); the decoders are their
# usual codecs: FLV's Sorenson H.263 and VP6, ASF's Windows Media Video and
# VC-1, MPEG-TS's MPEG-1 and MPEG-2 video.
FFMPEG_DECODERS=h264,hevc,vp8,vp9,mpeg4,mjpeg,theora,prores,gif,png,apng,webp,rawvideo,libvpx_vp8,libvpx_vp9,flv,h263,vp6,vp6a,vp6f,wmv1,wmv2,wmv3,vc1,msmpeg4v1,msmpeg4v2,msmpeg4v3,mpeg1video,mpeg2video
FFMPEG_DEMUXERS=mov,matroska,avi,ogg,flv,asf,mpegts,gif,apng
FFMPEG_PARSERS=h264,hevc,vp8,vp9,mpeg4video,mjpeg,png,gif,webp,h263,vc1,mpegvideo
FFMPEG_FILTERS=scale,pad,crop,fps,setsar,format,null,copy,trim,setpts,transpose,hflip,vflip,rotate
# ffmpeg.exe -version prints its configure line, and the prefix is compiled
# in: neither may name a folder of the build machine. The compilers are
# reached through wrappers in bin/ffmpeg-cc/ that add deps/ to the search
# paths, pkg-config through PATH, and the prefix is one that only an
# administrator can create (as ImageMagick's is); nothing is installed
# there.
FFMPEG_PREFIX='C:/Windows/ffmpeg'
write_ffmpeg_compilers() {
  local dir=$WIN_BIN/ffmpeg-cc tool
  mkdir -p "$dir"
  for tool in gcc g++; do
    printf '#!/bin/sh\nexec %s -I%s -L%s "$@"\n' "/usr/bin/$MINGW-$tool-posix" "$WIN_DEPS/include" "$WIN_DEPS/lib" \
      >"$dir/$MINGW-$tool"
    chmod +x "$dir/$MINGW-$tool"
  done
}

do_ffmpeg() {
  local tree
  tree=$(debian_source ffmpeg)
  write_pkg_config
  write_ffmpeg_compilers
  (cd "$tree" && export PATH="$WIN_BIN/ffmpeg-cc:$WIN_BIN:$PATH" && ./configure --target-os=mingw32 --arch=x86_64 \
    --cross-prefix=$MINGW- --prefix="$FFMPEG_PREFIX" \
    --disable-everything --disable-autodetect --enable-w32threads --enable-x86asm --x86asmexe=nasm \
    --disable-doc --disable-network --disable-avdevice --disable-ffplay --disable-debug \
    --enable-zlib --enable-libvpx \
    --enable-decoder=$FFMPEG_DECODERS --enable-demuxer=$FFMPEG_DEMUXERS --enable-parser=$FFMPEG_PARSERS \
    --enable-filter=$FFMPEG_FILTERS --enable-muxer=rawvideo,image2,null --enable-encoder=rawvideo,png \
    --enable-protocol=file,pipe \
    --extra-ldflags=-static \
    && make -j "$(nproc)" ffmpeg.exe ffprobe.exe)
  grep -q 'LGPL version 2.1 or later' "$tree/ffbuild/config.log" 2>/dev/null \
    || grep -q '"LGPL version 2.1 or later"' "$tree/config.h" \
    || { echo "ffmpeg is not configured as LGPL 2.1 or later"; return 1; }
  mkdir -p "$WIN_TOOLS/ffmpeg"
  cp "$tree/ffmpeg.exe" "$tree/ffprobe.exe" "$WIN_TOOLS/ffmpeg/"
  $MINGW-strip "$WIN_TOOLS/ffmpeg/ffmpeg.exe" "$WIN_TOOLS/ffmpeg/ffprobe.exe"
}

# --- the font of the contact sheet ------------------------------------------
# Debian's font source holds only the font's design files, which take
# fontforge to build: the TrueType file of Debian's fonts-dejavu-core
# package (installed with the packages above) is the one the Linux build
# uses too.
DEJAVU_FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
do_font() {
  mkdir -p "$WIN_TOOLS/font"
  cp "$DEJAVU_FONT" "$WIN_TOOLS/font/DejaVuSans.ttf"
  dpkg-query -W -f='${Version}\n' fonts-dejavu-core >"$WIN_TOOLS/font/VERSION"
}

# Every tool imports only DLLs that Windows brings.
windows_dlls_only() {
  local exe dll
  for exe in "$@"; do
    for dll in $($MINGW-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }'); do
      case "${dll,,}" in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll | ws2_32.dll | gdi32.dll | bcrypt.dll) ;;
        *) echo "$exe needs $dll, which Windows does not bring"; return 1 ;;
      esac
    done
  done
}

# --- wine prefix ------------------------------------------------------------
do_wine_prefix() {
  windows_env
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot --init
  wineserver --wait
  [ -f "$WINEPREFIX/system.reg" ]
}

# --- the fakes of the Windows tests ------------------------------------------
fakes_done() {
  [ -f "$WIN_FAKES/fake_program.exe" ] && [ "$WIN_FAKES/fake_program.exe" -nt "$REPO/tests/windows/fake_program.c" ] \
    && [ -f "$WIN_FAKES/test_driver.exe" ] && [ "$WIN_FAKES/test_driver.exe" -nt "$REPO/tests/windows/test_driver.c" ] \
    && [ -f "$WIN_FAKES/convert.exe" ] && [ -f "$WIN_FAKES/gzip.exe" ] && [ -f "$WIN_FAKES/magick.exe" ]
}

do_fakes() {
  mkdir -p "$WIN_FAKES"
  $MINGW_CC -std=c11 -O2 -Wall -Wextra -Wpedantic -Werror -static \
    -o "$WIN_FAKES/fake_program.exe" "$REPO/tests/windows/fake_program.c" -lshell32
  $MINGW_CC -municode -std=c11 -O2 -Wall -Wextra -Wpedantic -Werror -static \
    -o "$WIN_FAKES/test_driver.exe" "$REPO/tests/windows/test_driver.c"
  local name
  for name in convert gzip magick; do cp "$WIN_FAKES/fake_program.exe" "$WIN_FAKES/$name.exe"; done
}

# tool_lock_lines LOCK: the lines of LOCK that name the sources the tool
# steps build from, as "PACKAGE VERSION SHA256" (spacing made even, so
# that a realigned column changes nothing): every package but the
# header-only ones, which no tool step builds.
tool_lock_lines() {
  awk -v skip="${WIN_HEADER_PACKAGES[*]}" '
    BEGIN { n = split(skip, s, " "); for (i = 1; i <= n; i++) header[s[i]] = 1 }
    !/^[ \t]*#/ && NF >= 3 && !($1 in header) { print $1, $2, $3 }' "$1"
}

# What the tool steps built comes from the sources of one lock: when a line
# of a package that they build from has changed since, every source,
# library and tool is made anew. A comment, or a header-only package that
# the project alone takes (cpp-httplib), changes nothing that they made.
# The stamp holds the whole lock; an older stamp is read the same way.
windows_lock_changed() {
  local stamp=$WIN/tools-lock
  if [ -f "$stamp" ] && ! cmp -s <(tool_lock_lines "$stamp") <(tool_lock_lines "$WINDOWS_LOCK"); then
    echo "the lock ${WINDOWS_LOCK#"$REPO"/} names other sources of the tools: making every tool anew"
    rm -rf "$WIN/src" "$WIN/deps" "$WIN/tools"
  fi
  mkdir -p "$WIN"
  cp "$WINDOWS_LOCK" "$stamp.new" && mv "$stamp.new" "$stamp"
}

# The tests are single-quoted on purpose: step evaluates them when it runs.
# shellcheck disable=SC2016
# Every program of the release zip's tools folder, from the locked sources.
windows_programs() {
  windows_packages
  windows_lock_changed
  step apt-src '[ -f "$APT_DIR/updated" ]' do_apt_sources
  step gzip '[ -f "$WIN_TOOLS/gzip/gzip.exe" ]' do_gzip
  step giflib '[ -f "$WIN_DEPS/lib/libgif.a" ] && [ -f "$WIN_DEPS/include/gif_lib.h" ]' do_giflib
  step zlib '[ -f "$WIN_DEPS/lib/libz.a" ] && [ -f "$WIN_DEPS/include/zlib.h" ]' do_zlib
  step libpng '[ -f "$WIN_DEPS/lib/libpng16.a" ]' do_libpng
  step libjpeg '[ -f "$WIN_DEPS/lib/libjpeg.a" ]' do_libjpeg
  step libwebp '[ -f "$WIN_DEPS/lib/libwebpmux.a" ]' do_libwebp
  step libtiff '[ -f "$WIN_DEPS/lib/libtiff.a" ]' do_libtiff
  step freetype '[ -f "$WIN_DEPS/lib/libfreetype.a" ]' do_freetype
  step magick '[ -f "$WIN_TOOLS/imagemagick/convert.exe" ] && [ -f "$WIN_TOOLS/imagemagick/policy.xml" ]' do_imagemagick
  step libvpx '[ -f "$WIN_DEPS/lib/libvpx.a" ]' do_libvpx
  step ffmpeg '[ -f "$WIN_TOOLS/ffmpeg/ffmpeg.exe" ] && [ -f "$WIN_TOOLS/ffmpeg/ffprobe.exe" ]' do_ffmpeg
  step font '[ -f "$WIN_TOOLS/font/DejaVuSans.ttf" ]' do_font
}

windows_tools() {
  windows_programs
  step gtest '[ -f "$WIN_DEPS/lib/libgtest.a" ]' do_gtest
  step wine '[ -f "$WIN/wine/system.reg" ]' do_wine_prefix
  step fakes fakes_done do_fakes
}

# --- self-test --------------------------------------------------------------
# Under wine: convert.exe turns a PNG into the same raw RGBA bytes as Linux
# convert, splits an animated GIF into the same frames, and gzip.exe -9 -n
# writes the same bytes as Linux gzip -9 -n; the fakes log their argument
# vector exactly, fail on demand and pass the command line on unchanged.
# Needs windows_tools first. Prints one line; details in logs/selftest.log.
windows_selftest() {
  step selftest false selftest_checks
}

# wine on a loaded machine now and then fails to start a program (about one
# start in three hundred was seen to die inside wine's own start-up, before
# the program ran). Every check of the self-test gives the same answer on
# every run, so a failed run is made once more, from the start, and only a
# second failure fails the step: a real difference fails both.
selftest_checks() {
  local status
  set +e
  (
    set -e
    selftest_run
  )
  status=$?
  set -e
  [ "$status" -eq 0 ] && return 0
  echo "note: the self-test failed (status $status); running it once more, since wine sometimes fails to start a program"
  selftest_run
}

# The self-test's checks, in the order they run. Each works in the
# self-test's folder and reads what the checks before it made there (the
# stills, the split GIF, data.bin and windows.gz); it uses selftest_run's
# convert_exe, gzip_exe, fail and the running file number n.
selftest_run() {
  windows_env
  set -x
  local dir=$WIN/selftest convert_exe gzip_exe
  rm -rf "$dir"
  mkdir -p "$dir"
  cd "$dir"
  convert_exe=$WIN_TOOLS/imagemagick/convert.exe
  # As the tools start it: its configuration (Debian's policy.xml) from
  # its own folder.
  MAGICK_CONFIGURE_PATH=$(winepath -w "$WIN_TOOLS/imagemagick")
  export MAGICK_CONFIGURE_PATH
  gzip_exe=$WIN_TOOLS/gzip/gzip.exe
  local fail=0 n=0
  selftest_stills
  selftest_gif_split
  selftest_pipes
  selftest_conversions
  selftest_names_and_policy
  selftest_ffmpeg_clips
  selftest_gzip
  selftest_fakes
  wineserver --wait
  return $fail
}

# selftest_check COMMAND...: runs it, and prints "ok:" and its last two words, or
# "FAIL:" and the whole command, which fails the self-test.
selftest_check() {
  if "$@"; then echo "ok: ${*: -2}"; else echo "FAIL: $*"; fail=1; fi
}

# 8-bit stills of an odd size: RGBA with graded transparency, and grey.
# (A 16-bit PNG whose values need all 16 bits is rounded to 8 bits
# differently by the two ImageMagick versions, off by one here and there.)
selftest_stills() {
  convert -size 37x23 'gradient:rgba(255,0,0,1)-rgba(0,0,255,0.2)' -fill 'rgba(0,255,0,0.5)' \
    -draw 'circle 18,11 18,2' -depth 8 PNG32:still.png
  convert -size 37x23 gradient:white-black -depth 8 PNG8:grey.png
  local still
  for still in still grey; do
    convert "$still.png" -depth 8 "linux-$still.rgba"
    wine "$convert_exe" "$still.png" -depth 8 "windows-$still.rgba"
    selftest_check cmp "linux-$still.rgba" "windows-$still.rgba"
  done
}

# A three-frame GIF whose later frames cover only part of the canvas, so
# that -coalesce has work to do.
selftest_gif_split() {
  convert -size 20x16 xc:red \( -size 8x6 xc:lime -repage +3+4 \) \( -size 5x5 xc:blue -repage +12+9 \) \
    -set delay 10 -loop 0 anim.gif
  convert anim.gif -coalesce -background black -alpha background linux-%d.png
  wine "$convert_exe" anim.gif -coalesce -background black -alpha background windows-%d.png
  local i
  for i in 0 1 2; do
    [ -f "linux-$i.png" ] || { echo "FAIL: Linux convert wrote no frame $i"; fail=1; continue; }
    convert "linux-$i.png" -depth 8 "linux-$i.rgba"
    convert "windows-$i.png" -depth 8 "windows-$i.rgba"
    selftest_check cmp "linux-$i.rgba" "windows-$i.rgba"
  done
  selftest_check test ! -e windows-3.png
  # The same in two steps, through a coalesced GIF, with the numbered names
  # that a plain output name gets.
  mkdir linux-split windows-split
  (cd linux-split && convert ../anim.gif -coalesce temp.gif && convert temp.gif frame.png)
  (cd windows-split && wine "$convert_exe" ../anim.gif -coalesce temp.gif && wine "$convert_exe" temp.gif frame.png)
  selftest_check test "$(cd linux-split && ls)" = "$(cd windows-split && ls)"
  for i in 0 1 2; do
    convert "linux-split/frame-$i.png" -depth 8 "linux-split-$i.rgba"
    convert "windows-split/frame-$i.png" -depth 8 "windows-split-$i.rgba"
    selftest_check cmp "linux-split-$i.rgba" "windows-split-$i.rgba"
  done
}

# Raw pixels through a pipe, both ways: standard input and output must be
# binary, with no line-end translation.
selftest_pipes() {
  wine "$convert_exe" -size 37x23 -depth 8 rgba:- PNG32:- <linux-still.rgba >piped.png
  convert piped.png -depth 8 piped.rgba
  selftest_check cmp linux-still.rgba piped.rgba
  wine "$convert_exe" still.png -depth 8 rgba:- >piped-out.rgba
  selftest_check cmp linux-still.rgba piped-out.rgba
}

# The conversions that the tools run, resized and not, on stills of each
# coder: every frame must be the Linux build's bytes.
selftest_conversions() {
  convert still.png -quality 85 still.jpg
  convert still.png -quality 80 still.webp
  convert still.png -compress lzw still.tif
  convert -size 37x23 gradient:red-blue -depth 16 PNG48:deep.png
  convert -size 37x23 'gradient:rgba(0,255,0,1)-rgba(255,0,255,0.1)' PNG32:alpha.png
  local source conversion i
  local conversions=(
    '-depth 8'
    '-resize 960x544! -depth 8'
    '-resize 960x544 -background black -gravity center -extent 960x544 -depth 8'
    '-resize 960x544^ -background black -gravity center -extent 960x544 -depth 8'
    '-filter point -resize 960x544 -background black -gravity center -extent 960x544 -depth 8'
    '-auto-orient -gravity center -crop 20x20+0+0 +repage -resize 960x544^ -depth 8')
  for source in still.png grey.png still.jpg still.webp still.tif deep.png alpha.png; do
    for conversion in "${conversions[@]}"; do
      n=$((n + 1))
      # shellcheck disable=SC2086
      convert "$source" $conversion "linux-c$n.rgba"
      # shellcheck disable=SC2086
      wine "$convert_exe" "$source" $conversion "windows-c$n.rgba"
      selftest_check cmp "linux-c$n.rgba" "windows-c$n.rgba"
    done
  done
  # A GIF split as the tools split it, then each frame resized.
  for conversion in "${conversions[@]:1}"; do
    n=$((n + 1))
    for i in 0 1 2; do
      # shellcheck disable=SC2086
      convert "linux-split/frame-$i.png" $conversion "linux-c$n-$i.rgba"
      # shellcheck disable=SC2086
      wine "$convert_exe" "windows-split/frame-$i.png" $conversion "windows-c$n-$i.rgba"
      selftest_check cmp "linux-c$n-$i.rgba" "windows-c$n-$i.rgba"
    done
  done
}

# Names outside ASCII and the code page reach ImageMagick whole.
selftest_names_and_policy() {
  local status
  cp still.png 'café 日本.png'
  wine "$convert_exe" 'café 日本.png' -depth 8 windows-unicode.rgba
  selftest_check cmp linux-still.rgba windows-unicode.rgba
  # The configuration is read from MAGICK_CONFIGURE_PATH, never from the
  # working directory: a policy.xml there that refuses PNG changes nothing,
  # and the same policy in MAGICK_CONFIGURE_PATH refuses.
  mkdir policy-here
  printf '<policymap>\n  <policy domain="coder" rights="none" pattern="PNG" />\n</policymap>\n' >policy-here/policy.xml
  (cd policy-here && MAGICK_CONFIGURE_PATH="$(winepath -w "$WIN_TOOLS/imagemagick")" \
    wine "$convert_exe" ../still.png -depth 8 ../policy-cwd.rgba)
  selftest_check cmp linux-still.rgba policy-cwd.rgba
  status=0
  MAGICK_CONFIGURE_PATH="$(winepath -w "$dir/policy-here")" wine "$convert_exe" still.png -depth 8 policy-env.rgba \
    2>policy-env.err || status=$?
  selftest_check test "$status" != 0
  selftest_check grep -q NotAuthorized policy-env.err
  # Debian's policy is in force: its resource limits are Linux's.
  wine "$convert_exe" -list resource | tr -d '\r' | grep -E 'Width|Height|Area|Memory|Disk' >windows-limits.txt
  convert -list resource | grep -E 'Width|Height|Area|Memory|Disk' >linux-limits.txt
  selftest_check cmp linux-limits.txt windows-limits.txt
}

# ffmpeg.exe decodes clips of every codec and container the tools read to
# the same raw frames as Debian's ffmpeg, scaled and not. The clips are
# made here with Linux ffmpeg from its own test pattern.
selftest_ffmpeg_clips() {
  local ffmpeg_exe=$WIN_TOOLS/ffmpeg/ffmpeg.exe ffprobe_exe=$WIN_TOOLS/ffmpeg/ffprobe.exe clip decoder alpha_frames=
  local lav=(-v error -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.5)
  ffmpeg "${lav[@]}" -c:v libx264 -pix_fmt yuv420p clip-h264.mp4
  ffmpeg "${lav[@]}" -c:v libx265 -pix_fmt yuv420p -x265-params log-level=none clip-hevc.mkv
  ffmpeg "${lav[@]}" -c:v libvpx -b:v 200k clip-vp8.webm
  ffmpeg "${lav[@]}" -c:v libvpx-vp9 -b:v 200k clip-vp9.webm
  ffmpeg -v error -f lavfi \
    -i "testsrc2=size=64x48:rate=10:duration=0.5,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'" \
    -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 200k clip-alpha.webm
  ffmpeg "${lav[@]}" -c:v mpeg4 clip-mpeg4.avi
  ffmpeg "${lav[@]}" -c:v mjpeg clip-mjpeg.avi
  ffmpeg "${lav[@]}" -c:v libtheora clip-theora.ogv
  ffmpeg "${lav[@]}" -c:v prores_ks clip-prores.mov
  ffmpeg "${lav[@]}" -f apng clip.apng
  ffmpeg "${lav[@]}" clip-ffmpeg.gif
  ffmpeg "${lav[@]}" -c:v flv clip-flv1.flv
  ffmpeg "${lav[@]}" -c:v wmv2 clip-wmv2.wmv
  ffmpeg "${lav[@]}" -c:v msmpeg4 clip-msmpeg4.asf
  ffmpeg "${lav[@]}" -c:v mpeg2video clip-mpeg2.ts
  ffmpeg "${lav[@]}" -c:v libx264 -pix_fmt yuv420p clip-h264.ts
  for clip in clip-h264.mp4 clip-hevc.mkv clip-vp8.webm clip-vp9.webm clip-alpha.webm clip-mpeg4.avi clip-mjpeg.avi \
    clip-theora.ogv clip-prores.mov clip.apng clip-ffmpeg.gif clip-flv1.flv clip-wmv2.wmv clip-msmpeg4.asf \
    clip-mpeg2.ts clip-h264.ts; do
    decoder=()
    [ "$clip" = clip-alpha.webm ] && decoder=(-c:v libvpx-vp9)
    for conversion in 'format=rgba' 'scale=960:544:flags=bicubic,format=rgba' \
      'scale=960:544:force_original_aspect_ratio=decrease,pad=960:544:-1:-1:color=black,format=rgba'; do
      n=$((n + 1))
      ffmpeg -v error "${decoder[@]}" -i "$clip" -vf "$conversion" -f rawvideo -pix_fmt rgba "linux-v$n.rgba"
      wine "$ffmpeg_exe" -v error "${decoder[@]}" -i "$clip" -vf "$conversion" -f rawvideo -pix_fmt rgba \
        "windows-v$n.rgba"
      selftest_check test -s "linux-v$n.rgba"
      selftest_check cmp "linux-v$n.rgba" "windows-v$n.rgba"
      if [ "$clip" = clip-alpha.webm ] && [ "$conversion" = format=rgba ]; then alpha_frames=windows-v$n.rgba; fi
    done
  done
  # The WebM's alpha channel is decoded (libvpx): it is not all opaque.
  selftest_check test "$(od -A n -v -t u1 -w4 "$alpha_frames" | awk '{ print $4 }' | sort -u | wc -l)" -gt 1
  # ffprobe.exe reads the same stream facts (its lines may end in CR LF).
  ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 clip-vp9.webm \
    >linux-probe.txt
  wine "$ffprobe_exe" -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 \
    clip-vp9.webm | tr -d '\r' >windows-probe.txt
  selftest_check cmp linux-probe.txt windows-probe.txt
}

# gzip: a few hundred KiB of mixed data.
selftest_gzip() {
  { seq 1 20000; head -c 100000 /dev/urandom; } >data.bin
  gzip -9 -n -c data.bin >linux.gz
  wine "$gzip_exe" -9 -n -c data.bin >windows.gz
  # gzip names the system that wrote a file in the header's tenth byte: 3
  # (Unix) on Linux, 11 (NTFS) from any gzip built for Windows. All the
  # other bytes must match.
  selftest_check test "$(od -A n -j 9 -N 1 -t u1 linux.gz | tr -d ' ')" = 3
  selftest_check test "$(od -A n -j 9 -N 1 -t u1 windows.gz | tr -d ' ')" = 11
  selftest_check cmp <(head -c 9 linux.gz; tail -c +11 linux.gz) <(head -c 9 windows.gz; tail -c +11 windows.gz)
  wine "$gzip_exe" -d -c windows.gz >roundtrip.bin
  selftest_check cmp data.bin roundtrip.bin
  # Keeping the input and writing NAME.gz beside it.
  cp data.bin kept.bin
  wine "$gzip_exe" -9 -n -k kept.bin
  selftest_check cmp data.bin kept.bin
  selftest_check cmp windows.gz kept.bin.gz
}

# The fakes: exact argument vector, failing on demand, running the real
# program with the same command line.
selftest_fakes() {
  local fakes=$WIN_FAKES
  export FAKE_LOG=calls.log
  rm -f calls.log
  wine "$fakes/convert.exe" 'a b' 'q"uote' '' "trail\\" 'ünï' >/dev/null
  printf '@convert\n5\n3:a b6:q"uote0:6:trail\\5:ünï' >expected.log
  selftest_check cmp expected.log calls.log
  rm -f calls.log
  local status=0
  FAKE_GZIP_FAIL=frame-2 FAKE_GZIP_EXIT=3 wine "$fakes/gzip.exe" -9 frame-2.rgba 2>fail.err || status=$?
  selftest_check test "$status" = 3
  selftest_check grep -q 'fake gzip: failing on purpose' fail.err
  status=0
  FAKE_GZIP_FAIL=frame-2 wine "$fakes/gzip.exe" -9 frame-1.rgba || status=$?
  selftest_check test "$status" = 0
  FAKE_GZIP_REAL=$(winepath -w "$gzip_exe") wine "$fakes/gzip.exe" -9 -n -c data.bin >fake.gz
  selftest_check cmp windows.gz fake.gz
  printf '@gzip\n2\n2:-912:frame-2.rgba@gzip\n2\n2:-912:frame-1.rgba@gzip\n4\n2:-92:-n2:-c8:data.bin' >expected.log
  selftest_check cmp expected.log calls.log
}

# --- the project ------------------------------------------------------------
# Configures and builds both tools and the Windows unit-test binary
# (tests/CMakeLists.txt) with the toolchain file, as a Release with
# warnings as errors, statically linked: the tools need nothing but the
# system's own DLLs, which is checked.
# The header of cpp-httplib in third_party/ must be the one that Debian's
# locked source gives, Debian's patches applied: that is what the notices
# and the sources zip say reelpack.exe is built from.
check_vendored_httplib() {
  local tree vendored=third_party/cpp-httplib/httplib.h
  tree=$(debian_source cpp-httplib)
  if ! [ -f "$REPO/$vendored" ]; then
    echo "$vendored is missing; it is the httplib.h of Debian's cpp-httplib $(source_version cpp-httplib): copy it from $tree"
    return 1
  fi
  if ! cmp "$tree/httplib.h" "$REPO/$vendored"; then
    echo "$vendored is not the httplib.h of Debian's cpp-httplib $(source_version cpp-httplib), as the lock names it (its patches applied); copy it from $tree"
    return 1
  fi
}

do_project() {
  windows_env
  # What an earlier build left goes first, also the zip packed from it, so
  # that a build that fails can leave nothing for the later steps to test
  # or pack.
  local outputs=("$WIN/project/reelpack.exe" "$WIN/project/reelinspect.exe"
    "$WIN/project/tests/reelpack_unit_tests.exe" "$WIN/reelpack-windows-x64.zip")
  rm -f "${outputs[@]}"
  check_vendored_httplib
  cmake -S "$REPO" -B "$WIN/project" -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DREELPACK_TESTS=ON -DREELPACK_WERROR=ON -DGTest_DIR="$WIN_DEPS/lib/cmake/GTest"
  cmake --build "$WIN/project" -j "$(nproc)"
  local file exe dll dlls
  for file in "${outputs[@]:0:3}"; do
    [ -f "$file" ] || { echo "the build made no $file"; return 1; }
  done
  for exe in reelpack reelinspect; do
    dlls=$($MINGW-objdump -p "$WIN/project/$exe.exe" | awk '/DLL Name:/ { print $3 }')
    for dll in $dlls; do
      case "${dll,,}" in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll | ws2_32.dll | bcrypt.dll) ;;
        *) echo "$exe.exe needs $dll, which Windows does not bring"; return 1 ;;
      esac
    done
  done
}

# --- the release ---------------------------------------------------------------
# The release zip, all in one folder reelpack-VERSION-windows-x64\: both
# tools, the README, the LICENSE and the notices, and in tools\ every
# program that the tools run, with ImageMagick's policy and the sheet's font:
#   reelpack.exe reelinspect.exe README.md LICENSE THIRD-PARTY-NOTICES.txt
#   tools\convert.exe policy.xml colors.xml gzip.exe ffmpeg.exe ffprobe.exe
#   tools\DejaVuSans.ttf
# Beside it, reelpack-windows-x64-sources.zip: the Debian source packages
# (.dsc, .orig and .debian archives) that were built, the MinGW-w64 runtime's,
# our patch and this script.
WIN_ZIP=$WIN/reelpack-windows-x64.zip
WIN_SOURCES_ZIP=$WIN/reelpack-windows-x64-sources.zip
# The source packages that the release's .exe files hold code of.
WIN_SOURCE_PACKAGES=(mingw-w64 zlib giflib gzip libpng1.6 libjpeg-turbo libwebp tiff freetype imagemagick libvpx ffmpeg
  cpp-httplib)

source_tree() { find "$WIN/src/$1" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }
source_version() {
  if [ -f "$WIN/src/$1/VERSION" ]; then cat "$WIN/src/$1/VERSION"; else awk '/^Version:/ { print $2; exit }' "$WIN/src/$1"/*.dsc; fi
}

# notice_part TITLE WHERE PACKAGE FILE...: one part of the notices: what
# it is and where it is, then each licence file, whole.
notice_part() {
  local title=$1 where=$2 package=$3 f
  shift 3
  printf '%s\n' "================================================================================"
  printf '%s\n' "$title"
  printf 'In: %s\n' "$where"
  [ -n "$package" ] && printf 'Built from the Debian source package %s, version %s.\n' "$package" "$(source_version "$package")"
  printf '%s\n\n' "================================================================================"
  for f in "$@"; do
    [ -f "$f" ] || { echo "licence file $f is missing" >&2; return 1; }
    printf -- '--- %s ---\n\n' "${f##*/}"
    tr -d '\r' <"$f"
    printf '\n'
  done
}

write_notices() {
  local out=$1 mingw gcc_copyright=/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
  # No step builds the MinGW-w64 runtime (it comes with Debian's cross
  # compiler), so on a fresh build-windows/ its source is fetched here.
  mingw=$(debian_source mingw-w64)
  debian_source cpp-httplib >/dev/null
  {
    cat <<EOF_HEAD
Third-party notices of reelpack for Windows (x64)

reelpack.exe, reelinspect.exe and the programs in the tools folder hold
the parts below, each under its own licence, whose full text follows it.
Every part comes from Debian: the libraries and programs were built from
Debian's sources, statically, with Debian's MinGW-w64 cross compiler (GCC
12, posix threads), whose runtime libraries (the MinGW-w64 runtime,
winpthreads, libgcc, libstdc++) are linked into every .exe; the font is
the file of Debian's fonts-dejavu-core package.

The sources: reelpack-windows-x64-sources.zip, published beside
reelpack-windows-x64.zip in every release, holds the Debian source
packages that were built (each .dsc with its .orig and .debian archives),
the MinGW-w64 runtime's source, our patches to ImageMagick and FreeType
(imagemagick-windows.patch, freetype-windows.patch) and the build script
(windows.sh) that made both archives. reelpack.exe's studio serves its
page with cpp-httplib, compiled from the header that Debian's source
gives. ffmpeg.exe and ffprobe.exe are configured without
--enable-gpl and --enable-nonfree: they are under the GNU LGPL 2.1 or later.
gzip.exe is under the GNU GPL 3 or later.

EOF_HEAD
    notice_part "reelpack" "reelpack.exe, reelinspect.exe" "" "$REPO/LICENSE"
    notice_part "MinGW-w64 runtime and winpthreads (POSIX threads for Windows), from Debian's mingw-w64 $(source_version mingw-w64)" \
      "every .exe" "" \
      "$mingw/COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt" "$mingw/mingw-w64-libraries/winpthreads/COPYING"
    notice_part "GCC runtime libraries (libgcc, libstdc++, libssp), GPL 3 with the GCC Runtime Library Exception" \
      "every .exe" "" "$gcc_copyright"
    notice_part "zlib" "reelinspect.exe, convert.exe, ffmpeg.exe, ffprobe.exe" zlib "$(source_tree zlib)/debian/copyright"
    notice_part "giflib" "reelpack.exe, reelinspect.exe" giflib "$(source_tree giflib)/COPYING"
    notice_part "cpp-httplib (the studio's HTTP server)" "reelpack.exe" cpp-httplib "$(source_tree cpp-httplib)/LICENSE"
    notice_part "ImageMagick" "tools\\convert.exe, tools\\policy.xml, tools\\colors.xml" imagemagick \
      "$(source_tree imagemagick)/LICENSE" "$(source_tree imagemagick)/NOTICE"
    notice_part "libpng" "tools\\convert.exe" libpng1.6 "$(source_tree libpng1.6)/LICENSE"
    notice_part "libjpeg-turbo" "tools\\convert.exe" libjpeg-turbo "$(source_tree libjpeg-turbo)/LICENSE.md" \
      "$(source_tree libjpeg-turbo)/README.ijg"
    notice_part "libwebp" "tools\\convert.exe" libwebp "$(source_tree libwebp)/COPYING" "$(source_tree libwebp)/PATENTS"
    notice_part "libtiff" "tools\\convert.exe" tiff "$(source_tree tiff)/LICENSE.md"
    notice_part "FreeType (under the FreeType License)" "tools\\convert.exe" freetype \
      "$(source_tree freetype)/docs/FTL.TXT"
    notice_part "gzip" "tools\\gzip.exe" gzip "$(source_tree gzip)/COPYING"
    notice_part "FFmpeg (libavcodec, libavformat, libavfilter, libavutil, libswscale, libswresample)" \
      "tools\\ffmpeg.exe, tools\\ffprobe.exe" ffmpeg "$(source_tree ffmpeg)/LICENSE.md" \
      "$(source_tree ffmpeg)/COPYING.LGPLv2.1"
    notice_part "libvpx (VP8 and VP9 decoders)" "tools\\ffmpeg.exe, tools\\ffprobe.exe" libvpx \
      "$(source_tree libvpx)/LICENSE" "$(source_tree libvpx)/PATENTS"
    notice_part "DejaVu Sans (fonts-dejavu-core $(cat "$WIN_TOOLS/font/VERSION"))" "tools\\DejaVuSans.ttf" "" \
      /usr/share/doc/fonts-dejavu-core/copyright
  } >"$out"
}

# The release's version, from project() in CMakeLists.txt: the zip's files
# stand in one folder named for it, so that "Extract here" makes one folder.
release_version() { sed -n 's/^project(reelpack VERSION \([0-9.]*\).*/\1/p' "$REPO/CMakeLists.txt"; }
release_folder() { echo "reelpack-$(release_version)-windows-x64"; }

# Every .exe of the zip is stripped: no debugging sections, and no name of
# a folder of the build machine anywhere in it.
windows_exes_clean() {
  local exe
  for exe in "$@"; do
    if $MINGW-objdump -h "$exe" | awk '{ print $2 }' | grep -q '^\.debug'; then
      echo "$exe holds debugging sections; it must be stripped"
      return 1
    fi
    if grep -a -q -F "$REPO" "$exe"; then
      echo "$exe names $REPO, a folder of the build machine:"
      grep -a -o -F "$REPO" "$exe" | head -n 1
      return 1
    fi
  done
}

do_zip() {
  local stage=$WIN/zip-stage f top
  top=$(release_folder)
  [ -n "$(release_version)" ] || { echo "no version in CMakeLists.txt's project()"; return 1; }
  for f in README.md LICENSE; do
    if ! [ -f "$REPO/$f" ]; then
      echo "$f is missing from $REPO; the release zip must hold it"
      return 1
    fi
  done
  windows_dlls_only "$WIN/project/reelpack.exe" "$WIN/project/reelinspect.exe" "$WIN_TOOLS/imagemagick/convert.exe" \
    "$WIN_TOOLS/gzip/gzip.exe" "$WIN_TOOLS/ffmpeg/ffmpeg.exe" "$WIN_TOOLS/ffmpeg/ffprobe.exe"
  rm -rf "$stage" "$WIN_ZIP"
  mkdir -p "$stage/$top/tools"
  cp "$WIN/project/reelpack.exe" "$WIN/project/reelinspect.exe" "$REPO/README.md" "$REPO/LICENSE" "$stage/$top/"
  $MINGW-strip "$stage/$top/reelpack.exe" "$stage/$top/reelinspect.exe"
  cp "$WIN_TOOLS/imagemagick/convert.exe" "$WIN_TOOLS/imagemagick/policy.xml" "$WIN_TOOLS/imagemagick/colors.xml" \
    "$WIN_TOOLS/gzip/gzip.exe" "$WIN_TOOLS/ffmpeg/ffmpeg.exe" "$WIN_TOOLS/ffmpeg/ffprobe.exe" \
    "$WIN_TOOLS/font/DejaVuSans.ttf" "$stage/$top/tools/"
  windows_exes_clean "$stage/$top"/*.exe "$stage/$top"/tools/*.exe
  write_notices "$stage/$top/THIRD-PARTY-NOTICES.txt"
  (cd "$stage" && zip -q -X -9 "$WIN_ZIP" "$top/" "$top/reelpack.exe" "$top/reelinspect.exe" "$top/README.md" \
    "$top/LICENSE" "$top/THIRD-PARTY-NOTICES.txt" "$top/tools/" "$top/tools/convert.exe" "$top/tools/policy.xml" \
    "$top/tools/colors.xml" "$top/tools/gzip.exe" "$top/tools/ffmpeg.exe" "$top/tools/ffprobe.exe" \
    "$top/tools/DejaVuSans.ttf")
  rm -rf "$stage"
  unzip -l "$WIN_ZIP"
  ls -l "$WIN_ZIP"
}

# The sources archive, stored (the source packages are compressed already),
# laid out as the repository is, so that its windows.sh builds every program
# of the release zip from the archives beside it:
#   README.txt
#   scripts/windows.sh scripts/windows-sources.lock scripts/patches/*.patch
#   cmake/mingw-w64-x86_64.cmake
#   sources/PACKAGE/PACKAGE_VERSION.dsc and the files that it lists
do_sources_zip() {
  local stage=$WIN/sources-stage package f version
  rm -rf "$stage" "$WIN_SOURCES_ZIP"
  mkdir -p "$stage/scripts/patches" "$stage/cmake" "$stage/sources"
  for package in "${WIN_SOURCE_PACKAGES[@]}"; do
    debian_source "$package" >/dev/null
    read -r version _ < <(lock_entry "$package")
    mkdir -p "$stage/sources/$package"
    f=$(dsc_name "$package" "$version")
    cp "$WIN/src/$package/$f" "$stage/sources/$package/"
    for f in $(dsc_files "$WIN/src/$package/$f"); do cp "$WIN/src/$package/$f" "$stage/sources/$package/"; done
  done
  cp "$REPO/scripts/patches/imagemagick-windows.patch" "$REPO/scripts/patches/freetype-windows.patch" \
    "$stage/scripts/patches/"
  cp "$REPO/scripts/windows.sh" "$stage/scripts/"
  cp "$WINDOWS_LOCK" "$stage/scripts/windows-sources.lock"
  cp "$REPO/cmake/mingw-w64-x86_64.cmake" "$stage/cmake/"
  {
    echo "The sources of reelpack-windows-x64.zip: the Debian source packages it was built from"
    echo "(in sources/; unpack one with: dpkg-source -x PACKAGE_VERSION.dsc), the patches that"
    echo "ImageMagick and FreeType get (scripts/patches/), and the script that builds them"
    echo "(scripts/windows.sh: do_zlib, do_imagemagick, do_ffmpeg, ...). mingw-w64 is the source of"
    echo "the runtime and winpthreads that Debian's cross compiler links into every .exe;"
    echo "cpp-httplib the source of third_party/cpp-httplib/httplib.h, which reelpack.exe's studio is"
    echo "compiled from."
    echo
    echo "On Debian 12, as root, this builds every program of the zip's tools folder from the"
    echo "archives here (checked against scripts/windows-sources.lock) into build-windows/tools:"
    echo
    echo "    bash scripts/windows.sh programs"
    echo
    for package in "${WIN_SOURCE_PACKAGES[@]}"; do echo "$package $(source_version "$package")"; done
  } >"$stage/README.txt"
  (cd "$stage" && zip -q -X -r -0 "$WIN_SOURCES_ZIP" .)
  rm -rf "$stage"
  unzip -l "$WIN_SOURCES_ZIP"
}

windows_project() {
  step project false do_project
  step zip false do_zip
  step sources false do_sources_zip
}

# --- the tests ----------------------------------------------------------------
# The unit tests of the Windows build, under wine, in a scratch folder.
windows_unit_tests() {
  windows_env
  rm -rf "$WIN/unit"
  mkdir -p "$WIN/unit"
  cd "$WIN/unit"
  wine "$WIN/project/tests/reelpack_unit_tests.exe"
  wineserver --wait
}

# Unlike the other steps, its output goes to the terminal as well: the
# closing "N passed, N failed" line is the suite's result.
windows_test() {
  step unit false windows_unit_tests
  local start status
  start=$(date +%s.%N)
  set +e
  bash "$REPO/tests/windows/e2e.sh" "$WIN/project" 2>&1 | tee "$WIN_LOGS/e2e.log"
  status=${PIPESTATUS[0]}
  set -e
  printf '%-9s %s in %.1fs\n' e2e "$([ "$status" -eq 0 ] && echo passed || echo FAILED)" \
    "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
  return "$status"
}

# --- moving to newer sources -------------------------------------------------
# update-lock: the one step that takes other versions. It writes a candidate
# lock of the newest source that Debian's archive serves of each package,
# builds and tests everything from it (all), and only when that passes
# rewrites scripts/windows-sources.lock. A package whose newest version no
# longer builds fails here, never in an ordinary build.
write_newest_lock() {
  local out=$1 package dir dsc version
  grep '^#' "$REPO/scripts/windows-sources.lock" >"$out.new"
  for package in "${WIN_SOURCE_PACKAGES[@]}"; do
    dir=$WIN/newest/$package
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt_private source --download-only --only-source "$package" >&2)
    dsc=$(find "$dir" -maxdepth 1 -name '*.dsc' | head -n 1)
    [ -n "$dsc" ] || { echo "$package: the archive gave no .dsc" >&2; return 1; }
    version=$(awk '/^Version:/ { print $2; exit }' "$dsc")
    printf '%-14s %-37s %s\n' "$package" "$version" "$(sha256sum <"$dsc" | cut -d' ' -f1)" >>"$out.new"
  done
  rm -rf "$WIN/newest"
  mv "$out.new" "$out"
}

windows_update_lock() {
  local candidate=$WIN/candidate.lock
  windows_packages
  step apt-src false do_apt_sources
  [ -f "$APT_DIR/updated" ] || { echo "update-lock needs Debian's archive, which cannot be reached" >&2; return 1; }
  mkdir -p "$WIN"
  write_newest_lock "$candidate"
  if cmp -s "$candidate" "$REPO/scripts/windows-sources.lock"; then
    echo "the lock names the newest sources already"
    rm -f "$candidate"
    return 0
  fi
  diff -u "$REPO/scripts/windows-sources.lock" "$candidate" || true
  WINDOWS_LOCK=$candidate
  windows_main all
  cp "$candidate" "$REPO/scripts/windows-sources.lock"
  WINDOWS_LOCK=$REPO/scripts/windows-sources.lock
  cp "$WINDOWS_LOCK" "$WIN/tools-lock"
  rm -f "$candidate"
  echo "scripts/windows-sources.lock rewritten; update docs/windows.md's version list (scripts/windows.sh versions)"
}

# versions: the locked versions as the table of docs/windows.md.
windows_versions() {
  echo "| package | version |"
  echo "|---|---|"
  awk '!/^#/ && NF == 3 { printf "| %s | %s |\n", $1, $2 }' "$WINDOWS_LOCK"
}

# windows_main [all|tools|selftest|project|test]: the entry points. Each
# part is a command of its own, never a part of an && list, so that
# errexit ends the run at the first part that fails (see step).
windows_main() {
  case "${1:-all}" in
    programs) windows_programs ;;
    update-lock) windows_update_lock ;;
    versions) windows_versions ;;
    tools) windows_tools ;;
    selftest)
      windows_tools
      windows_selftest
      ;;
    project)
      windows_tools
      windows_project
      ;;
    test)
      windows_tools
      windows_project
      windows_test
      ;;
    all)
      windows_tools
      windows_selftest
      windows_project
      windows_test
      ;;
    *)
      echo "usage: scripts/windows.sh [all|programs|tools|selftest|project|test|versions|update-lock]" >&2
      return 2
      ;;
  esac
}

# windows_locked COMMAND...: runs COMMAND holding build-windows/lock, with
# WINDOWS_LOCKED naming the folder. Two runs in one build-windows/ must not
# overlap: they share its wine prefix, its scratch folders and the built
# programs, and the later one would remove the earlier one's end-to-end
# folders, rebuild the programs under its tests, and end every program in
# the prefix with its closing wineserver -k. A run that finds the lock taken
# says so and waits for it, for at most half an hour. flock holds the lock
# itself (-o), so that no wineserver started during the run keeps it.
windows_locked() {
  mkdir -p "$WIN"
  if ! flock -o -n "$WIN/lock" true; then
    echo "another run is using ${WIN#"$REPO"/}; waiting for it to end" >&2
  fi
  WINDOWS_LOCKED=$WIN flock -o -w 1800 "$WIN/lock" "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ "${WINDOWS_LOCKED:-}" = "$WIN" ]; then
    windows_main "$@"
  else
    windows_locked bash "${BASH_SOURCE[0]}" "$@"
  fi
fi
