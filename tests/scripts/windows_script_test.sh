#!/usr/bin/env bash
# Tests of scripts/windows.sh itself: a source that does not compile fails
# every entry point that builds (project, test, all), no binary of an
# earlier build is ever tested or packed, and two runs in one build folder
# never overlap.
#
# The script runs on a copy in a scratch tree with every tool step's result
# already in place (so each of them is cached), with the Debian sources that
# those steps unpacked, and with stand-ins first on PATH for the programs of
# the steps that build, test and pack: cmake "builds" src/main.cpp into .exe
# files that hold a digest of it, and fails as a compiler would when the
# source is broken, leaving the earlier .exe files where they are; wine and
# the end-to-end suite write the digest of what they were given into a
# trace; zip writes each file's name and bytes; apt-get "downloads" a made-up
# source package and logs what it was asked for (nothing here reaches the
# network). Only the self-test is replaced by a shell function, for "all"
# (it compares the Windows programs' output with the Linux ones', which no
# stand-in can give).
#
#   tests/scripts/windows_script_test.sh
#
# Prints one line per failed check and ends with "windows-script: N passed,
# N failed"; the exit status is 1 when any failed.
#
# (The stand-ins and the commands given to bash -c are single-quoted on
# purpose: they expand where they run.)
# shellcheck disable=SC2016
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/windows-script-test.XXXXXX") || exit 1
trap 'rm -rf "$T"' EXIT
WIN=$T/tree/build-windows
TRACE=$T/trace
APT_LOG=$T/apt.log
export TRACE APT_LOG

# The notices of the release zip hold the licences of the cross compiler's
# runtime and of the font as their packages install them.
for need in gcc-mingw-w64-x86-64-posix-runtime fonts-dejavu-core; do
  if ! [ -f "/usr/share/doc/$need/copyright" ]; then
    echo "FAIL: /usr/share/doc/$need/copyright is missing; install $need (scripts/deps.sh test)"
    exit 1
  fi
done

passed=0
failed=0
current=""
ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAIL [$current]: $*"
}
expect_eq() { if [ "$2" == "$3" ]; then ok; else bad "$1: expected [$2], got [$3]"; fi; }
expect_contains() { case "$3" in *"$2"*) ok ;; *) bad "$1: [$2] not in [$3]" ;; esac; }
expect_lacks() { case "$3" in *"$2"*) bad "$1: [$2] in [$3]" ;; *) ok ;; esac; }

# --- the scratch tree -------------------------------------------------------
# The source packages of the release, and the names of the tool steps.
SOURCE_PACKAGES=(mingw-w64 zlib giflib gzip libpng1.6 libjpeg-turbo libwebp tiff freetype imagemagick libvpx ffmpeg
  cpp-httplib)
TOOL_STEPS=(packages apt-src gzip giflib zlib gtest libpng libjpeg libwebp libtiff freetype magick libvpx ffmpeg font
  wine fakes)
# The version that the apt-get stand-in gives a package: its name's length,
# so that packages differ.
version_of() { echo "${#1}.0-1"; }

make_tree() {
  local tree=$T/tree f p
  mkdir -p "$tree/scripts/patches" "$tree/src" "$tree/tests/windows" "$T/bin"
  cp "$REPO/scripts/windows.sh" "$tree/scripts/"
  cp "$REPO/scripts/patches/imagemagick-windows.patch" "$REPO/scripts/patches/freetype-windows.patch" \
    "$tree/scripts/patches/"
  cp "$REPO/README.md" "$REPO/LICENSE" "$REPO/CMakeLists.txt" "$tree/"
  printf 'int main() { return 0; }\n' >"$tree/src/main.cpp"
  # The vendored header, as the stand-in's cpp-httplib source gives it.
  mkdir -p "$tree/third_party/cpp-httplib"
  echo "header of cpp-httplib" >"$tree/third_party/cpp-httplib/httplib.h"
  # The fakes' sources, older than the fakes built from them.
  for f in fake_program.c test_driver.c; do
    printf '/* %s */\n' "$f" >"$tree/tests/windows/$f"
    touch -d '2000-01-01' "$tree/tests/windows/$f"
  done
  # Every tool step's result, so that each one is cached; each file names
  # itself, so that the zip shows which one it got.
  for f in apt/updated tools/gzip/gzip.exe deps/lib/libgif.a deps/include/gif_lib.h deps/lib/libz.a \
    deps/include/zlib.h deps/lib/libgtest.a deps/lib/libpng16.a deps/lib/libjpeg.a deps/lib/libwebpmux.a \
    deps/lib/libtiff.a deps/lib/libfreetype.a tools/imagemagick/convert.exe tools/imagemagick/policy.xml \
    tools/imagemagick/colors.xml deps/lib/libvpx.a tools/ffmpeg/ffmpeg.exe tools/ffmpeg/ffprobe.exe \
    tools/font/DejaVuSans.ttf tools/font/VERSION wine/system.reg fakes/fake_program.exe fakes/test_driver.exe \
    fakes/convert.exe fakes/gzip.exe fakes/magick.exe; do
    mkdir -p "$(dirname "$WIN/$f")"
    printf 'made earlier: %s\n' "$f" >"$WIN/$f"
  done

  # The end-to-end suite: records the reelpack.exe it was given.
  cat >"$tree/tests/windows/e2e.sh" <<'EOF'
#!/usr/bin/env bash
echo "e2e tested: $(head -n 1 "$1/reelpack.exe")" >>"$TRACE"
echo "windows-e2e: 1 passed, 0 failed"
EOF

  # Stand-ins for the programs.
  stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$T/bin/$1" && chmod +x "$T/bin/$1"; }
  stub dpkg-query "printf 'install ok installed'"
  stub npm "exit 0"
  # cmake -S SOURCE -B DIR ... configures; cmake --build DIR ... builds.
  stub cmake '
if [ "$1" = --build ]; then
  dir=$2
  source=$(cat "$dir/source-dir") || exit 1
  if grep -q "this is not C++" "$source/src/main.cpp"; then
    echo "src/main.cpp:2:1: error: expected unqualified-id" >&2
    exit 2
  fi
  digest=$(sha256sum <"$source/src/main.cpp" | cut -c1-16)
  mkdir -p "$dir/tests"
  for f in reelpack.exe reelinspect.exe tests/reelpack_unit_tests.exe; do printf "built from %s\ndebug sections\n" "$digest" >"$dir/$f"; done
else
  [ "$1" = -S ] && [ "$3" = -B ] || { echo "cmake stand-in: unexpected arguments: $*" >&2; exit 1; }
  mkdir -p "$4" && echo "$2" >"$4/source-dir"
fi'
  stub x86_64-w64-mingw32-objdump '[ "$1" = -p ] || [ "$1" = -h ] || exit 1; [ -f "$2" ] || exit 1
if [ "$1" = -p ]; then printf "\tDLL Name: KERNEL32.dll\n"; else grep -q "^debug" "$2" && echo "  9 .debug_info 00000010"; fi; exit 0'
  # strip FILE...: drops the lines that say "debug".
  stub x86_64-w64-mingw32-strip 'for f in "$@"; do sed -i "/^debug/d" "$f" || exit 1; done'
  stub wine 'echo "wine ran $(basename "$1"): $(head -n 1 "$1")" >>"$TRACE"'
  stub wineserver 'exit 0'
  # zip -q -X -9 ZIP FILE... (the release) or zip -q -X -r -0 ZIP . (the
  # sources, every file below): a line "== NAME" and the bytes of each
  # file. unzip -l ZIP: them.
  stub zip 'set -e
[ "$1" = -q ] && [ "$2" = -X ] || { echo "zip stand-in: unexpected arguments: $*" >&2; exit 1; }
if [ "$3" = -9 ]; then
  out=$4; shift 4; files=("$@")
elif [ "$3" = -r ] && [ "$4" = -0 ] && [ "$6" = . ] && [ $# = 6 ]; then
  out=$5; mapfile -t files < <(find . -type f | sed "s|^\./||" | LC_ALL=C sort)
else
  echo "zip stand-in: unexpected arguments: $*" >&2; exit 1
fi
for f in "${files[@]}"; do echo "== $f"; [ -d "$f" ] || cat "$f"; done >"$out"'
  stub unzip '[ "$1" = -l ] && cat "$2"'
  # apt-get [-q] [-o OPTION]... source --download-only --only-source
  # PACKAGE[=VERSION]: logs the call without its options and downloads a
  # made-up source package into the working directory, as Debian's would
  # be: the .dsc, which lists the .orig and .debian archives, and those.
  # Asked for another version than its own, it has none. Anything else it
  # refuses. With APT_GET_FAIL set, the archive cannot be reached.
  stub apt-get 'args=()
while [ $# -gt 0 ]; do
  case $1 in
    -q) shift ;;
    -o) shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
echo "${args[*]}" >>"$APT_LOG"
if [ -n "${APT_GET_FAIL:-}" ]; then echo "E: no sources" >&2; exit 100; fi
if [ ${#args[@]} -ne 4 ] || [ "${args[0]}" != source ] || [ "${args[1]}" != --download-only ] \
  || [ "${args[2]}" != --only-source ]; then
  echo "apt-get stand-in: unexpected arguments: ${args[*]}" >&2
  exit 100
fi
p=${args[3]%=*} upstream=${#p}.0
v=$upstream-1
case ${args[3]} in *=*) [ "${args[3]#*=}" = "$v" ] || { echo "E: cannot find version ${args[3]#*=} of $p" >&2; exit 100; } ;; esac
set -e
echo "orig of $p" >"${p}_$upstream.orig.tar.xz"
echo "debian of $p" >"${p}_$v.debian.tar.xz"
printf "Format: 3.0 (quilt)\nSource: %s\nVersion: %s\nFiles:\n 0 1 %s\n 0 1 %s\n" "$p" "$v" \
  "${p}_$upstream.orig.tar.xz" "${p}_$v.debian.tar.xz" >"${p}_$v.dsc"'
  # dpkg-source -x DSC: unpacks the made-up package's tree, with every
  # licence file that the notices read, when the archives are there.
  stub dpkg-source '[ "$1" = -x ] || exit 1
set -e
p=$(awk "/^Source:/ { print \$2 }" "$2") v=$(awk "/^Version:/ { print \$2 }" "$2")
upstream=${v%-*}
grep -qx "orig of $p" "${p}_$upstream.orig.tar.xz"
grep -qx "debian of $p" "${p}_$v.debian.tar.xz"
for f in COPYING LICENSE LICENSE.md NOTICE PATENTS README.ijg COPYING.LGPLv2.1 docs/FTL.TXT debian/copyright \
  COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt mingw-w64-libraries/winpthreads/COPYING; do
  mkdir -p "$p-$upstream/$(dirname "$f")"
  echo "licence of $p: $f" >"$p-$upstream/$f"
done
echo "header of $p" >"$p-$upstream/httplib.h"'

  # The lock names the stand-in's packages, with the checksums of their
  # .dsc files; a mirror folder holds the same files.
  local mirror=$T/mirror
  {
    echo "# package version sha256"
    for p in "${SOURCE_PACKAGES[@]}"; do
      mkdir -p "$mirror/$p"
      (cd "$mirror/$p" && APT_LOG=/dev/null "$T/bin/apt-get" source --download-only --only-source "$p")
      printf '%s %s %s\n' "$p" "$(version_of "$p")" "$(sha256sum <"$mirror/$p/${p}_$(version_of "$p").dsc" | cut -d' ' -f1)"
    done
  } >"$tree/scripts/windows-sources.lock"
  mkdir -p "$tree/cmake"
  cp "$REPO/cmake/mingw-w64-x86_64.cmake" "$tree/cmake/"
  # The tools were made before cpp-httplib was locked: the stamp is the
  # lock without its line, which changes nothing that they were built from.
  grep -v '^cpp-httplib ' "$tree/scripts/windows-sources.lock" >"$WIN/tools-lock"

  # The Debian sources that the tool steps unpacked, as debian_source
  # leaves them (with the VERSION it notes). No tool step builds mingw-w64
  # or cpp-httplib: their sources are not there, and gzip's and giflib's
  # are unpacked afresh whenever they are needed.
  for p in "${SOURCE_PACKAGES[@]:1:${#SOURCE_PACKAGES[@]}-2}"; do
    mkdir -p "$WIN/src/$p"
    (cd "$WIN/src/$p" && cp "$mirror/$p"/* . && "$T/bin/dpkg-source" -x "${p}_$(version_of "$p").dsc")
    version_of "$p" >"$WIN/src/$p/VERSION"
    echo "$(version_of "$p") $(awk -v p="$p" '$1 == p { print $3 }' "$tree/scripts/windows-sources.lock")" \
      >"$WIN/src/$p/LOCKED"
  done
}

digest_of_source() { echo "built from $(sha256sum <"$T/tree/src/main.cpp" | cut -c1-16)"; }

# run_entry ENTRY: runs scripts/windows.sh ENTRY in the scratch tree, with
# its output in $OUT, its status in $STATUS and the trace in $RAN. "all"
# runs through windows_main with the self-test replaced; the others run the
# script file itself.
run_entry() {
  rm -f "$TRACE" "$APT_LOG"
  local script=$T/tree/scripts/windows.sh
  if [ "$1" = all ]; then
    OUT=$(PATH="$T/bin:$PATH" timeout 120 bash -c '. "$1"
selftest_checks() { echo "selftest ran" >>"$TRACE"; }
windows_main all' windows.sh "$script" 2>&1)
  else
    OUT=$(PATH="$T/bin:$PATH" timeout 120 bash "$script" "$1" 2>&1)
  fi
  STATUS=$?
  RAN=$(cat "$TRACE" 2>/dev/null)
  FETCHED=$(cat "$APT_LOG" 2>/dev/null)
}

# What the zip holds, "" when there is none; the names of its files.
zip_holds() { cat "$WIN/reelpack-windows-x64.zip" 2>/dev/null; }
zip_names() { sed -n 's/^== //p' "$1" 2>/dev/null; }
# The steps that ran (said "done"), in order, on one line.
steps_done() { awk '$2 == "done" { print $1 }' <<<"$OUT" | paste -sd ' '; }

TOP=reelpack-$(sed -n 's/^project(reelpack VERSION \([0-9.]*\).*/\1/p' "$REPO/CMakeLists.txt")-windows-x64
RELEASE_FILES="$TOP/
$TOP/reelpack.exe
$TOP/reelinspect.exe
$TOP/README.md
$TOP/LICENSE
$TOP/THIRD-PARTY-NOTICES.txt
$TOP/tools/
$TOP/tools/convert.exe
$TOP/tools/policy.xml
$TOP/tools/colors.xml
$TOP/tools/gzip.exe
$TOP/tools/ffmpeg.exe
$TOP/tools/ffprobe.exe
$TOP/tools/DejaVuSans.ttf"

# The sources zip's files: each package's .dsc and archives, our patches,
# this script and the README.
sources_files() {
  local p v
  {
    for p in "${SOURCE_PACKAGES[@]}"; do
      v=$(version_of "$p")
      printf '%s\n' "sources/$p/${p}_$v.dsc" "sources/$p/${p}_${v%-*}.orig.tar.xz" "sources/$p/${p}_$v.debian.tar.xz"
    done
    printf '%s\n' README.txt scripts/patches/imagemagick-windows.patch scripts/patches/freetype-windows.patch \
      scripts/windows.sh scripts/windows-sources.lock cmake/mingw-w64-x86_64.cmake
  } | LC_ALL=C sort
}

# check_release BUILT: both zips are there and hold what they must, the
# release's .exe files being the build whose digest line is BUILT.
check_release() {
  local zip=$WIN/reelpack-windows-x64.zip sources=$WIN/reelpack-windows-x64-sources.zip p
  expect_eq "the zip's files" "$RELEASE_FILES" "$(zip_names "$zip")"
  expect_contains "zip" "== $TOP/reelpack.exe
$1
== $TOP/reelinspect.exe
$1
" "$(zip_holds)"
  expect_contains "zip" "== $TOP/tools/convert.exe
made earlier: tools/imagemagick/convert.exe
== $TOP/tools/policy.xml
made earlier: tools/imagemagick/policy.xml" "$(zip_holds)"
  expect_contains "zip" "== $TOP/tools/DejaVuSans.ttf
made earlier: tools/font/DejaVuSans.ttf" "$(zip_holds)"
  # The notices hold every part, the MinGW-w64 runtime's too, whose source
  # no tool step fetched.
  expect_contains "notices" "from Debian's mingw-w64 $(version_of mingw-w64)" "$(zip_holds)"
  expect_contains "notices" "licence of mingw-w64: mingw-w64-libraries/winpthreads/COPYING" "$(zip_holds)"
  expect_contains "notices" "$(head -n 1 "$T/tree/LICENSE")" "$(zip_holds)"
  expect_contains "notices" "$(head -n 1 /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)" "$(zip_holds)"
  for p in zlib giflib gzip libpng1.6 libjpeg-turbo libwebp tiff freetype imagemagick libvpx ffmpeg cpp-httplib; do
    expect_contains "notices" "Built from the Debian source package $p, version $(version_of "$p")." "$(zip_holds)"
  done
  expect_contains "notices" "licence of cpp-httplib: LICENSE" "$(zip_holds)"
  expect_eq "the sources zip's files" "$(sources_files)" "$(zip_names "$sources")"
  for p in "${SOURCE_PACKAGES[@]}"; do
    expect_contains "the sources' README" "
$p $(version_of "$p")
" "$(cat "$sources")"
  done
  expect_eq "staging folders left" "" "$(cd "$WIN" && ls -d zip-stage sources-stage 2>/dev/null)"
}

# --- the cases --------------------------------------------------------------
test_entry_points() {
  make_tree
  local built entry step
  built=$(digest_of_source)

  current="all, a source that compiles"
  run_entry all
  expect_eq "status" 0 "$STATUS"
  # Every tool step is cached: only the steps after them ran.
  for step in "${TOOL_STEPS[@]}"; do
    expect_contains "tool step cached" "$(printf '%-9s cached' "$step")" "$OUT"
  done
  expect_eq "the steps that ran" "selftest project zip sources unit" "$(steps_done)"
  expect_eq "what ran" "selftest ran
wine ran reelpack_unit_tests.exe: $built
e2e tested: $built" "$RAN"
  # The project's check of the vendored header fetches cpp-httplib's
  # source and the notices mingw-w64's, at the locked versions; every other
  # one is unpacked at that version already.
  expect_eq "the sources fetched" "source --download-only --only-source cpp-httplib=$(version_of cpp-httplib)
source --download-only --only-source mingw-w64=$(version_of mingw-w64)" "$FETCHED"
  check_release "$built"

  # The source breaks. Every entry that builds fails at the project step,
  # and nothing of the earlier build is tested, packed or left behind.
  echo 'this is not C++;' >>"$T/tree/src/main.cpp"
  for entry in project test all; do
    current="$entry, a source that does not compile"
    run_entry "$entry"
    expect_eq "status" 1 "$STATUS"
    expect_contains "the failed step" "project   FAILED, see build-windows/logs/project.log" "$OUT"
    expect_contains "the compiler's message" "src/main.cpp:2:1: error" "$OUT"
    expect_lacks "a later step" "project   done" "$OUT"
    expect_lacks "a later step" "zip       " "$OUT"
    expect_lacks "a later step" "sources   " "$OUT"
    expect_eq "the steps that ran" "$([ "$entry" = all ] && echo 'selftest')" "$(steps_done)"
    expect_eq "what ran" "$([ "$entry" = all ] && echo 'selftest ran')" "$RAN"
    expect_eq "the sources fetched" "" "$FETCHED"
    expect_eq "the earlier build's files" "" "$(cd "$WIN/project" && ls reelpack.exe reelinspect.exe tests/*.exe 2>/dev/null)"
    expect_eq "zip" "" "$(zip_holds)"
  done

  # A program that names a folder of the build machine is not packed.
  printf 'int main() { return 0; }\n' >"$T/tree/src/main.cpp"
  cp "$WIN/tools/gzip/gzip.exe" "$T/gzip.saved"
  echo "/usr/share/locale $T/tree/build-windows/src/gzip" >>"$WIN/tools/gzip/gzip.exe"
  current="project, a program that names a build folder"
  run_entry project
  expect_eq "status" 1 "$STATUS"
  expect_contains "the failed step" "zip       FAILED" "$OUT"
  expect_contains "why" "gzip.exe names $T/tree, a folder of the build machine" "$OUT"
  expect_eq "zip" "" "$(zip_holds)"
  cp "$T/gzip.saved" "$WIN/tools/gzip/gzip.exe"

  # Mended, with other bytes: what runs and what is packed is the new build.
  printf 'int main() { return 1 - 1; }\n' >"$T/tree/src/main.cpp"
  built=$(digest_of_source)
  current="test, the source mended"
  run_entry test
  expect_eq "status" 0 "$STATUS"
  expect_eq "the steps that ran" "project zip sources unit" "$(steps_done)"
  expect_eq "what ran" "wine ran reelpack_unit_tests.exe: $built
e2e tested: $built" "$RAN"
  expect_eq "the sources fetched" "" "$FETCHED"
  check_release "$built"
}

# The project is built only from the cpp-httplib header that the locked
# source gives: another one, or none, fails the project step before the
# compiler runs, and nothing is packed.
test_vendored_header() {
  local header=$T/tree/third_party/cpp-httplib/httplib.h saved=$T/httplib.saved row what message
  cp "$header" "$saved"
  for row in "another header|is not the httplib.h of Debian's cpp-httplib $(version_of cpp-httplib), as the lock names it" \
    "no header|third_party/cpp-httplib/httplib.h is missing"; do
    what=${row%%|*} message=${row#*|}
    current="project, $what in third_party"
    if [ "$what" = "no header" ]; then rm "$header"; else echo "a local change" >>"$header"; fi
    run_entry project
    expect_eq "status" 1 "$STATUS"
    expect_contains "the failed step" "project   FAILED, see build-windows/logs/project.log" "$OUT"
    expect_contains "why" "$message" "$OUT"
    expect_contains "where the header is" "copy it from $WIN/src/cpp-httplib/cpp-httplib-$(version_of cpp-httplib | sed 's/-1$//')" "$OUT"
    expect_eq "what ran" "" "$RAN"
    expect_eq "the build's files" "" "$(cd "$WIN/project" && ls reelpack.exe reelinspect.exe 2>/dev/null)"
    expect_eq "zip" "" "$(zip_holds)"
    cp "$saved" "$header"
  done
  current="project, the header mended"
  run_entry project
  expect_eq "status" 0 "$STATUS"
  check_release "$(digest_of_source)"
}

# Two runs in one build-windows/ do not overlap: the second one waits until
# the first one's lock is free, then runs.
test_one_run_at_a_time() {
  current="a second run while the lock is held"
  local out=$T/second.out second i
  exec 8>>"$WIN/lock"
  flock 8
  # (Without the lock's descriptor, which would keep it held.)
  PATH="$T/bin:$PATH" timeout 120 bash "$T/tree/scripts/windows.sh" tools >"$out" 2>&1 8>&- &
  second=$!
  for ((i = 0; i < 600; i++)); do
    grep -qs waiting "$out" && break
    sleep 0.1
  done
  expect_eq "what it says" "another run is using build-windows; waiting for it to end" "$(cat "$out")"
  exec 8>&-
  wait "$second"
  expect_eq "status once the lock is free" 0 "$?"
  expect_contains "what it did then" "fakes     cached" "$(cat "$out")"
}

# A failing step fails whichever entry point runs it, also a tool step.
test_failing_tool_step() {
  current="tools, a tool step that fails"
  rm -f "$WIN/tools/gzip/gzip.exe"
  # Debian's sources cannot be had: the gzip step fails at once.
  export APT_GET_FAIL=1
  local entry
  for entry in tools project all; do
    current="$entry, a tool step that fails"
    run_entry "$entry"
    expect_eq "status" 1 "$STATUS"
    expect_contains "the failed step" "gzip      FAILED" "$OUT"
    expect_contains "apt's message" "E: no sources" "$OUT"
    expect_lacks "a later step" "giflib" "$OUT"
    expect_eq "the steps that ran" "" "$(steps_done)"
    expect_eq "what ran" "" "$RAN"
    expect_eq "the sources fetched" "source --download-only --only-source gzip=$(version_of gzip)" "$FETCHED"
    expect_contains "what is missing" "gzip $(version_of gzip): not in Debian's archive and no mirror holds" "$OUT"
  done
  unset APT_GET_FAIL
  current="usage"
  run_entry nonsense
  expect_eq "status" 2 "$STATUS"
  expect_eq "message" "usage: scripts/windows.sh [all|programs|tools|selftest|project|test|versions|update-lock]" "$OUT"
}

# A step called where errexit is off would run past a failing command; it
# refuses to run there at all.
test_step_in_a_condition() {
  local row caller status
  for row in '1|windows_project && true' '3|windows_project || exit 3' \
    '4|if windows_project; then exit 0; else exit 4; fi' '5|! windows_project && exit 5'; do
    status=${row%%|*} caller=${row#*|}
    current="step called as [$caller]"
    OUT=$(PATH="$T/bin:$PATH" timeout 60 bash -c '. "$1"; '"$caller" windows.sh "$T/tree/scripts/windows.sh" 2>&1)
    expect_eq "status" "$status" "$?"
    expect_contains "refused" "step project: called where errexit is off" "$OUT"
    expect_lacks "ran" "project   done" "$OUT"
  done
}

# The locked sources: taken from the archive while it serves them, else
# from the mirror, and never when a checksum does not match the lock.
# in_script CODE: runs CODE with the scratch tree's script sourced; output
# in $OUT, status in $STATUS, the archive's calls in $FETCHED.
in_script() {
  rm -f "$APT_LOG"
  OUT=$(PATH="$T/bin:$PATH" timeout 60 bash -c '. "$1"; set -e; '"$1" windows.sh "$T/tree/scripts/windows.sh" 2>&1)
  STATUS=$?
  FETCHED=$(cat "$APT_LOG" 2>/dev/null)
}

test_locked_sources() {
  local v lock=$T/tree/scripts/windows-sources.lock
  v=$(version_of zlib)
  current="the archive serves the locked version"
  rm -rf "$WIN/src/zlib"
  in_script 'debian_source zlib'
  expect_eq "status" 0 "$STATUS"
  expect_eq "the sources fetched" "source --download-only --only-source zlib=$v" "$FETCHED"
  expect_contains "the tree" "$WIN/src/zlib/zlib-${v%-*}" "$OUT"
  expect_eq "the version noted" "$v" "$(cat "$WIN/src/zlib/VERSION" 2>/dev/null)"

  current="the archive cannot be reached, a mirror holds the sources"
  rm -rf "$WIN/src/zlib"
  APT_GET_FAIL=1 WINDOWS_SOURCES=$T/mirror in_script 'debian_source zlib'
  expect_eq "status" 0 "$STATUS"
  expect_contains "where from" "zlib $v: taken from $T/mirror" "$OUT"
  expect_contains "the tree" "$WIN/src/zlib/zlib-${v%-*}" "$OUT"
  expect_eq "the files" "$(cd "$T/mirror/zlib" && ls)" "$(cd "$WIN/src/zlib" && ls -I VERSION -I LOCKED -I "zlib-${v%-*}")"

  current="the mirror's .dsc is not the locked one"
  cp -a "$T/mirror" "$T/bad-mirror"
  echo " " >>"$T/bad-mirror/zlib/zlib_$v.dsc"
  rm -rf "$WIN/src/zlib"
  APT_GET_FAIL=1 WINDOWS_SOURCES=$T/bad-mirror in_script 'debian_source zlib'
  expect_eq "status" 1 "$STATUS"
  expect_contains "message" "zlib: $T/bad-mirror/zlib/zlib_$v.dsc does not match the lock's SHA-256" "$OUT"
  expect_eq "nothing unpacked" "" "$(ls "$WIN/src/zlib" 2>/dev/null)"

  current="a lock entry whose checksum matches nothing"
  cp "$lock" "$T/lock.saved"
  sed -i "s/^zlib .*/zlib $v $(printf '0%.0s' {1..64})/" "$lock"
  # The tree unpacked from the earlier checksum is not taken either.
  in_script 'debian_source zlib'
  expect_eq "status with a tree unpacked before" 1 "$STATUS"
  expect_contains "message" "zlib: the archive's zlib_$v.dsc is not the one locked" "$OUT"
  rm -rf "$WIN/src/zlib"
  WINDOWS_SOURCES=$T/mirror in_script 'debian_source zlib'
  expect_eq "status" 1 "$STATUS"
  expect_contains "message" "zlib: the archive's zlib_$v.dsc is not the one locked" "$OUT"
  expect_contains "message" "zlib: $T/mirror/zlib/zlib_$v.dsc does not match the lock's SHA-256" "$OUT"
  current="a package the lock does not name"
  sed -i '/^zlib /d' "$lock"
  in_script 'debian_source zlib'
  expect_eq "status" 1 "$STATUS"
  expect_contains "message" "zlib: no entry of the form 'PACKAGE VERSION SHA256'" "$OUT"
  expect_eq "the sources fetched" "" "$FETCHED"
  cp "$T/lock.saved" "$lock"

  # The stamp that the tools were made with, against the lock now: only a
  # changed line of a package that a tool step builds from makes every
  # tool anew. Each row: what differs | whether the tools go. (The lock is
  # the scratch tree's; the stamp is edited from it.)
  local row change rebuilds
  for row in 'nothing|no' 'a comment added|no' 'the columns realigned|no' \
    'no cpp-httplib line (a stamp from before it was locked)|no' "another cpp-httplib version|no" \
    "another zlib version|yes" "another ffmpeg checksum|yes" "no mingw-w64 line|yes" "a package more|yes"; do
    change=${row%|*} rebuilds=${row#*|}
    current="the stamp differs from the lock: $change"
    case "$change" in
      nothing) cp "$lock" "$WIN/tools-lock" ;;
      "a comment added") { cat "$lock"; echo "# a comment"; } >"$WIN/tools-lock" ;;
      "the columns realigned") awk '/^#/ { print; next } { print $1 "  " $2 "\t" $3 }' "$lock" >"$WIN/tools-lock" ;;
      "no cpp-httplib line"*) grep -v '^cpp-httplib ' "$lock" >"$WIN/tools-lock" ;;
      "another cpp-httplib version") sed 's/^cpp-httplib [^ ]*/cpp-httplib 0.9-1/' "$lock" >"$WIN/tools-lock" ;;
      "another zlib version") sed 's/^zlib [^ ]*/zlib 1.0-1/' "$lock" >"$WIN/tools-lock" ;;
      "another ffmpeg checksum") sed "s/^\(ffmpeg [^ ]*\) .*/\1 $(printf 'f%.0s' {1..64})/" "$lock" >"$WIN/tools-lock" ;;
      "no mingw-w64 line") grep -v '^mingw-w64 ' "$lock" >"$WIN/tools-lock" ;;
      "a package more") { cat "$lock"; echo "libfoo 1.0-1 $(printf 'a%.0s' {1..64})"; } >"$WIN/tools-lock" ;;
    esac
    expect_eq "the stamp was edited" "$([ "$change" = nothing ] && echo same || echo differs)" \
      "$(cmp -s "$lock" "$WIN/tools-lock" && echo same || echo differs)"
    mkdir -p "$WIN/src/keep" "$WIN/deps/keep" "$WIN/tools/keep"
    in_script 'windows_lock_changed'
    expect_eq "status" 0 "$STATUS"
    if [ "$rebuilds" = yes ]; then
      expect_eq "message" "the lock scripts/windows-sources.lock names other sources of the tools: making every tool anew" "$OUT"
      expect_eq "what is left" "" "$(cd "$WIN" && ls -d src deps tools 2>/dev/null)"
    else
      expect_eq "message" "" "$OUT"
      expect_eq "what is left" "deps/keep src/keep tools/keep" "$(cd "$WIN" && find src deps tools -maxdepth 1 -name keep 2>/dev/null | LC_ALL=C sort | paste -sd ' ')"
    fi
    expect_eq "the stamp" "$(cat "$lock")" "$(cat "$WIN/tools-lock")"
  done

  current="versions"
  in_script 'windows_main versions'
  expect_eq "status" 0 "$STATUS"
  expect_contains "table" "| zlib | $v |" "$OUT"
}

test_entry_points
test_vendored_header
test_one_run_at_a_time
test_failing_tool_step
test_step_in_a_condition
test_locked_sources
echo "windows-script: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
