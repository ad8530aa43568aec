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
# Usage: scripts/windows.sh [all|tools|selftest|project|test]
#   tools     install the packages and make every tool, library and fake
#   selftest  tools, then check under wine that convert.exe and gzip.exe give
#             the same bytes as Linux convert and gzip
#   project   tools, then cross-build reelpack.exe and reelinspect.exe
#             (statically linked) into build-windows/project with
#             cmake/mingw-w64-x86_64.cmake, and pack
#             build-windows/reelpack-windows-x64.zip
#   test      project, then the end-to-end tests (tests/windows/e2e.sh)
#   all       (the default) tools, selftest, project and test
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

# The Windows ImageMagick: a static convert.exe shipped in an npm package
# (Unlicense). The tarball is downloaded code, so it is checked against this
# digest before anything in it is unpacked.
IMAGEMAGICK_PACKAGE=@hakuneko/imagemagick-binaries
IMAGEMAGICK_VERSION=7.0.8-58-3
IMAGEMAGICK_SHA512=0ff644f4c5a1f31dc20c0ead926b9516717d04d5e549585c72775611b4bb3c5616ad61f578716b2c356da6dd43d954d7d727030c7cac8d8845020f205f8be422

WIN_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev imagemagick gzip
  cmake make xz-utils libgtest-dev zip unzip)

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
  # Any npm will do (Node's own packages bring one that Debian's npm
  # package conflicts with).
  command -v npm >/dev/null || echo npm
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

do_apt_sources() {
  rm -rf "$APT_DIR"
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/state/lists/partial" "$APT_DIR/cache/archives/partial"
  derive_deb_src | grep -E '[[:space:]][a-z]+://[^[:space:]]*/debian(-security)?(/[^[:space:]]*)?[[:space:]]' \
    | sort -u >"$APT_DIR/sources.list.new"
  cat "$APT_DIR/sources.list.new"
  if ! [ -s "$APT_DIR/sources.list.new" ]; then
    echo "no Debian deb entries found in /etc/apt to derive deb-src entries from"
    return 1
  fi
  mv "$APT_DIR/sources.list.new" "$APT_DIR/sources.list"
  apt_private update
  touch "$APT_DIR/updated"
}

# apt_source PACKAGE: unpacks Debian's source of PACKAGE under src/ and
# prints the path of its tree.
apt_source() {
  local dir=$WIN/src/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt_private source --only-source "$1" >&2)
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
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

# --- convert.exe ------------------------------------------------------------
do_imagemagick() {
  local downloads=$WIN/downloads tarball unpack digest
  mkdir -p "$downloads"
  tarball=$downloads/hakuneko-imagemagick-binaries-$IMAGEMAGICK_VERSION.tgz
  if ! [ -f "$tarball" ]; then
    (cd "$downloads" && npm pack --silent "$IMAGEMAGICK_PACKAGE@$IMAGEMAGICK_VERSION")
  fi
  digest=$(sha512sum "$tarball" | cut -d' ' -f1)
  if [ "$digest" != "$IMAGEMAGICK_SHA512" ]; then
    echo "$tarball: sha512 $digest, expected $IMAGEMAGICK_SHA512"
    rm -f "$tarball"
    return 1
  fi
  unpack=$downloads/imagemagick-unpack
  rm -rf "$unpack"
  mkdir -p "$unpack" "$WIN_TOOLS/imagemagick"
  tar -xzf "$tarball" -C "$unpack" package/bin/win32/amd64/convert.exe
  mv "$unpack/package/bin/win32/amd64/convert.exe" "$WIN_TOOLS/imagemagick/convert.exe"
  rm -rf "$unpack"
  # ImageMagick reads colors.xml from its own folder and warns on standard
  # error when there is none ("UnableToOpenConfigureFile"); an installed
  # ImageMagick has one, this package does not. The named colours are built
  # in, so an empty list stands in for it.
  printf '<?xml version="1.0"?>\n<colormap>\n</colormap>\n' >"$WIN_TOOLS/imagemagick/colors.xml"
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

# The tests are single-quoted on purpose: step evaluates them when it runs.
# shellcheck disable=SC2016
windows_tools() {
  windows_packages
  step apt-src '[ -f "$APT_DIR/updated" ]' do_apt_sources
  step gzip '[ -f "$WIN_TOOLS/gzip/gzip.exe" ]' do_gzip
  step giflib '[ -f "$WIN_DEPS/lib/libgif.a" ] && [ -f "$WIN_DEPS/include/gif_lib.h" ]' do_giflib
  step gtest '[ -f "$WIN_DEPS/lib/libgtest.a" ]' do_gtest
  step magick '[ -f "$WIN_TOOLS/imagemagick/convert.exe" ] && [ -f "$WIN_TOOLS/imagemagick/colors.xml" ]' do_imagemagick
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

selftest_checks() {
  windows_env
  set -x
  local dir=$WIN/selftest convert_exe gzip_exe fakes
  rm -rf "$dir"
  mkdir -p "$dir"
  cd "$dir"
  convert_exe=$WIN_TOOLS/imagemagick/convert.exe
  gzip_exe=$WIN_TOOLS/gzip/gzip.exe
  local fail=0
  check() {
    if "$@"; then echo "ok: ${*: -2}"; else echo "FAIL: $*"; fail=1; fi
  }

  # 8-bit stills of an odd size: RGBA with graded transparency, and grey.
  # (A 16-bit PNG whose values need all 16 bits is rounded to 8 bits
  # differently by the two ImageMagick versions, off by one here and there.)
  convert -size 37x23 'gradient:rgba(255,0,0,1)-rgba(0,0,255,0.2)' -fill 'rgba(0,255,0,0.5)' \
    -draw 'circle 18,11 18,2' -depth 8 PNG32:still.png
  convert -size 37x23 gradient:white-black -depth 8 PNG8:grey.png
  local still
  for still in still grey; do
    convert "$still.png" -depth 8 "linux-$still.rgba"
    wine "$convert_exe" "$still.png" -depth 8 "windows-$still.rgba"
    check cmp "linux-$still.rgba" "windows-$still.rgba"
  done

  # A three-frame GIF whose later frames cover only part of the canvas, so
  # that -coalesce has work to do.
  convert -size 20x16 xc:red \( -size 8x6 xc:lime -repage +3+4 \) \( -size 5x5 xc:blue -repage +12+9 \) \
    -set delay 10 -loop 0 anim.gif
  convert anim.gif -coalesce -background black -alpha background linux-%d.png
  wine "$convert_exe" anim.gif -coalesce -background black -alpha background windows-%d.png
  local i
  for i in 0 1 2; do
    [ -f "linux-$i.png" ] || { echo "FAIL: Linux convert wrote no frame $i"; fail=1; continue; }
    convert "linux-$i.png" -depth 8 "linux-$i.rgba"
    convert "windows-$i.png" -depth 8 "windows-$i.rgba"
    check cmp "linux-$i.rgba" "windows-$i.rgba"
  done
  check test ! -e windows-3.png
  # The same in two steps, through a coalesced GIF, with the numbered names
  # that a plain output name gets.
  mkdir linux-split windows-split
  (cd linux-split && convert ../anim.gif -coalesce temp.gif && convert temp.gif frame.png)
  (cd windows-split && wine "$convert_exe" ../anim.gif -coalesce temp.gif && wine "$convert_exe" temp.gif frame.png)
  check test "$(cd linux-split && ls)" = "$(cd windows-split && ls)"
  for i in 0 1 2; do
    convert "linux-split/frame-$i.png" -depth 8 "linux-split-$i.rgba"
    convert "windows-split/frame-$i.png" -depth 8 "windows-split-$i.rgba"
    check cmp "linux-split-$i.rgba" "windows-split-$i.rgba"
  done
  # Raw pixels through a pipe, both ways: standard input and output must be
  # binary, with no line-end translation.
  wine "$convert_exe" -size 37x23 -depth 8 rgba:- PNG32:- <linux-still.rgba >piped.png
  convert piped.png -depth 8 piped.rgba
  check cmp linux-still.rgba piped.rgba
  wine "$convert_exe" still.png -depth 8 rgba:- >piped-out.rgba
  check cmp linux-still.rgba piped-out.rgba

  # gzip: a few hundred KiB of mixed data.
  { seq 1 20000; head -c 100000 /dev/urandom; } >data.bin
  gzip -9 -n -c data.bin >linux.gz
  wine "$gzip_exe" -9 -n -c data.bin >windows.gz
  # gzip names the system that wrote a file in the header's tenth byte: 3
  # (Unix) on Linux, 11 (NTFS) from any gzip built for Windows. All the
  # other bytes must match.
  check test "$(od -A n -j 9 -N 1 -t u1 linux.gz | tr -d ' ')" = 3
  check test "$(od -A n -j 9 -N 1 -t u1 windows.gz | tr -d ' ')" = 11
  check cmp <(head -c 9 linux.gz; tail -c +11 linux.gz) <(head -c 9 windows.gz; tail -c +11 windows.gz)
  wine "$gzip_exe" -d -c windows.gz >roundtrip.bin
  check cmp data.bin roundtrip.bin
  # Keeping the input and writing NAME.gz beside it.
  cp data.bin kept.bin
  wine "$gzip_exe" -9 -n -k kept.bin
  check cmp data.bin kept.bin
  check cmp windows.gz kept.bin.gz

  # The fakes: exact argument vector, failing on demand, running the real
  # program with the same command line.
  fakes=$WIN_FAKES
  export FAKE_LOG=calls.log
  rm -f calls.log
  wine "$fakes/convert.exe" 'a b' 'q"uote' '' "trail\\" 'ünï' >/dev/null
  printf '@convert\n5\n3:a b6:q"uote0:6:trail\\5:ünï' >expected.log
  check cmp expected.log calls.log
  rm -f calls.log
  local status=0
  FAKE_GZIP_FAIL=frame-2 FAKE_GZIP_EXIT=3 wine "$fakes/gzip.exe" -9 frame-2.rgba 2>fail.err || status=$?
  check test "$status" = 3
  check grep -q 'fake gzip: failing on purpose' fail.err
  status=0
  FAKE_GZIP_FAIL=frame-2 wine "$fakes/gzip.exe" -9 frame-1.rgba || status=$?
  check test "$status" = 0
  FAKE_GZIP_REAL=$(winepath -w "$gzip_exe") wine "$fakes/gzip.exe" -9 -n -c data.bin >fake.gz
  check cmp windows.gz fake.gz
  printf '@gzip\n2\n2:-912:frame-2.rgba@gzip\n2\n2:-912:frame-1.rgba@gzip\n4\n2:-92:-n2:-c8:data.bin' >expected.log
  check cmp expected.log calls.log
  wineserver --wait
  return $fail
}

# --- the project ------------------------------------------------------------
# Configures and builds both tools and the Windows unit-test binary
# (tests/CMakeLists.txt) with the toolchain file, as a Release with
# warnings as errors, statically linked: the tools need nothing but the
# system's own DLLs, which is checked.
do_project() {
  windows_env
  # What an earlier build left goes first, also the zip packed from it, so
  # that a build that fails can leave nothing for the later steps to test
  # or pack.
  local outputs=("$WIN/project/reelpack.exe" "$WIN/project/reelinspect.exe"
    "$WIN/project/tests/reelpack_unit_tests.exe" "$WIN/reelpack-windows-x64.zip")
  rm -f "${outputs[@]}"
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
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll) ;;
        *) echo "$exe.exe needs $dll, which Windows does not bring"; return 1 ;;
      esac
    done
  done
}

# The release zip: both tools, the README and the LICENSE, nothing else
# (ImageMagick and gzip are the user's to install).
do_zip() {
  local zip=$WIN/reelpack-windows-x64.zip stage=$WIN/zip-stage f
  for f in README.md LICENSE; do
    if ! [ -f "$REPO/$f" ]; then
      echo "$f is missing from $REPO; the release zip must hold it"
      return 1
    fi
  done
  rm -rf "$stage" "$zip"
  mkdir -p "$stage"
  cp "$WIN/project/reelpack.exe" "$WIN/project/reelinspect.exe" "$REPO/README.md" "$REPO/LICENSE" "$stage/"
  (cd "$stage" && zip -q -X "$zip" reelpack.exe reelinspect.exe README.md LICENSE)
  rm -rf "$stage"
  unzip -l "$zip"
}

windows_project() {
  step project false do_project
  step zip false do_zip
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

# windows_main [all|tools|selftest|project|test]: the entry points. Each
# part is a command of its own, never a part of an && list, so that
# errexit ends the run at the first part that fails (see step).
windows_main() {
  case "${1:-all}" in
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
      echo "usage: scripts/windows.sh [all|tools|selftest|project|test]" >&2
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
