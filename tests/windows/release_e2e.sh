# The tests of the release zip under wine, sourced by tests/windows/e2e.sh
# (whose helpers they use): the zip unpacked into a fresh wine prefix whose
# PATH holds only the system's folders, in a folder with a blank and
# letters outside ASCII in its name, runs everything from its own tools
# folder and gives the Linux build's frames; Explorer's drops and
# double-clicks; text on a console.

RELEASE_PREFIX=$E2E/release-prefix
# The zip's one top-level folder, named for the release.
RELEASE_TOP=reelpack-$(sed -n 's/^project(reelpack VERSION \([0-9.]*\).*/\1/p' "$REPO/CMakeLists.txt")-windows-x64
RELEASE_WIN="C:\\Programme für Bilder ä\\$RELEASE_TOP"
RELEASE_DIR="$RELEASE_PREFIX/drive_c/Programme für Bilder ä/$RELEASE_TOP"
SYSTEM_PATH='C:\windows\system32;C:\windows'

release_setup() {
  [ -f "$RELEASE_DIR/reelpack.exe" ] && return 0
  rm -rf "$RELEASE_PREFIX"
  (export WINEPREFIX=$RELEASE_PREFIX; timeout 300 wineboot --init >/dev/null 2>&1; wineserver --wait)
  mkdir -p "${RELEASE_DIR%/*}"
  (cd "${RELEASE_DIR%/*}" && unzip -q "$WIN/reelpack-windows-x64.zip")
  # Unpacked as "Extract here" does, the zip makes its one folder and
  # nothing else.
  expect_eq "what the zip unpacks to" "$RELEASE_TOP" "$(cd "${RELEASE_DIR%/*}" && ls -A)"
}

release_teardown() {
  (export WINEPREFIX=$RELEASE_PREFIX; wineserver -k 2>/dev/null)
  rm -rf "$RELEASE_PREFIX"
}

# in_release PROGRAM ARG...: runs the release's PROGRAM.exe in $D with
# PATH made of the system's folders alone, standard input from
# $RELEASE_INPUT (default /dev/null), output in $OUT and $ERR, the exit
# status in $STATUS. The environment's REELPACK_TEST_CONSOLE goes along.
in_release() {
  local program=$1
  shift
  # reelpack itself tells the release's convert.exe where its configuration is.
  # Where wine could not start a program, the run goes again (wine_run).
  local attempt
  for attempt in 1 2 3; do
    env -u MAGICK_CONFIGURE_PATH WINEPREFIX="$RELEASE_PREFIX" TEST_DRIVER_PATH="$SYSTEM_PATH" timeout 300 wine "$DRIVER" \
      run - "$RELEASE_WIN\\$program.exe" "$@" <"${RELEASE_INPUT:-/dev/null}" >"$L/out" 2>"$L/err"
    STATUS=$?
    if [ "$attempt" -eq 3 ] || ! wine_start_failed; then break; fi
    echo "note [$current]: wine could not start a program, the run goes again: $(cat "$L/err")"
  done
  OUT=$(cat "$L/out")
  ERR=$(cat "$L/err")
}

# expect_same_frames IMAGE LINUX-IMAGE: the same header and records, each
# record (a gzip stream) unpacking to the same frame.
expect_same_frames() {
  local n m i
  rm -rf "$L/w" "$L/l"
  n=$(split_image "$1" "$L/w")
  m=$(split_image "$2" "$L/l")
  expect_eq "records" "$m" "$n"
  expect_same_file "header" "$L/l/header" "$L/w/header"
  for ((i = 0; i < n; i++)); do
    gzip -dc <"$L/w/record-$i" >"$L/w/frame-$i"
    gzip -dc <"$L/l/record-$i" >"$L/l/frame-$i"
    expect_same_file "frame $i" "$L/l/frame-$i" "$L/w/frame-$i"
  done
}

# A policy.xml that refuses every picture format that the runs read: were
# it obeyed, they would fail.
write_refusing_policy() {
  cat >"$1/policy.xml" <<'EOF_POLICY'
<policymap>
  <policy domain="coder" rights="none" pattern="{GIF,PNG,JPEG,RGBA}" />
</policymap>
EOF_POLICY
}

test_release_zip() {
  case_begin "release zip"
  [ -f "$WIN/reelpack-windows-x64.zip" ] || { bad "no reelpack-windows-x64.zip"; return; }
  release_setup
  expect_eq "zip contents" "LICENSE
README.md
THIRD-PARTY-NOTICES.txt
reelinspect.exe
reelpack.exe
tools
tools/DejaVuSans.ttf
tools/colors.xml
tools/convert.exe
tools/ffmpeg.exe
tools/ffprobe.exe
tools/gzip.exe
tools/policy.xml" "$(cd "$RELEASE_DIR" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)"
  local notices part
  notices=$(cat "$RELEASE_DIR/THIRD-PARTY-NOTICES.txt")
  for part in "MinGW-w64 runtime and winpthreads" "GCC runtime libraries" zlib giflib cpp-httplib ImageMagick libpng \
    libjpeg-turbo libwebp libtiff FreeType gzip FFmpeg libvpx "DejaVu Sans" reelpack-windows-x64-sources.zip \
    "GNU LESSER GENERAL PUBLIC LICENSE" "GNU GENERAL PUBLIC LICENSE"; do
    expect_contains "notices name $part" "$part" "$notices"
  done
  # The sources archive holds every source package that was built.
  local sources package
  sources=$(unzip -Z1 "$WIN/reelpack-windows-x64-sources.zip" 2>&1)
  for package in "${WIN_SOURCE_PACKAGES[@]}"; do
    expect_contains "sources of $package" "$package/${package}_" "$sources"
  done
  expect_contains "our patch" "scripts/patches/imagemagick-windows.patch" "$sources"
  expect_contains "the lock" "scripts/windows-sources.lock" "$sources"
  expect_contains "the toolchain file" "cmake/mingw-w64-x86_64.cmake" "$sources"
  # No .exe names a folder of the build machine, and ffmpeg's -version
  # (which prints its configure line) neither.
  local exe
  for exe in "$RELEASE_DIR"/*.exe "$RELEASE_DIR"/tools/*.exe; do
    expect_eq "build folders named in ${exe##*/}" 0 "$(grep -a -c -F "$REPO" "$exe")"
  done
  in_release 'tools\ffmpeg' -version
  expect_eq "ffmpeg -version status" 0 "$STATUS"
  expect_lacks "ffmpeg -version names a build folder" "$REPO" "$OUT"
  expect_contains "ffmpeg -version" "configuration:" "$OUT"

  # Each run against the Linux build's, in a folder with a blank and
  # letters outside ASCII, with a policy.xml in the working directory that
  # ImageMagick must not read.
  local run
  local runs=("-sg anim.gif" "-sg anim.gif -fit" "-sg anim.gif -pixelart" "-sg small.gif" "-sg small.gif -fit"
    "-sg small.gif -pixelart" "-sp img%d.png" "-sp img%d.png -fit" "-sp photo%d.jpg -pixelart" "-sv clip.mp4"
    "-sv clip.mp4 -fit -fps=5" "-sv alpha.webm -crop" "-sv clip.mp4 -parallel" "-sv alpha.webm -crop -parallel")
  for run in "${runs[@]}"; do
    case_begin "release: $run"
    mkdir "Bilder ü ä" "$L/linux"
    cd "Bilder ü ä" || return
    make_gif anim.gif
    convert -size 20x16 xc:red \( -size 8x6 xc:lime -repage +3+4 \) \( -size 5x5 xc:blue -repage +12+9 \) \
      -set delay 10 -loop 0 small.gif
    local i
    for i in 0 1 2; do
      convert -size 37x23 "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.$((i + 2)))" -depth 8 "PNG32:img$i.png"
      convert -size 50x30 "gradient:yellow-rgb(0,0,$((i * 100)))" -quality 90 "photo$i.jpg"
    done
    # Clips that Debian's ffmpeg makes: H.264 in MP4, and VP9 with alpha in
    # WebM, which the bundled ffmpeg.exe decodes with libvpx.
    ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.6 -pix_fmt yuv420p clip.mp4
    ffmpeg -v error -f lavfi -i "color=0xff000080:size=40x30:rate=5:duration=0.6,format=yuva420p" \
      -c:v libvpx-vp9 alpha.webm
    cp anim.gif small.gif img*.png photo*.jpg clip.mp4 alpha.webm "$L/linux/"
    write_refusing_policy .
    # shellcheck disable=SC2086
    (cd "$L/linux" && "$LINUX_BUILD/reelpack" $run >out 2>err)
    local before
    before=$(snapshot "$D")
    # shellcheck disable=SC2086
    in_release reelpack $run
    expect_eq "status" 0 "$STATUS"
    expect_eq "standard output" "$(cat "$L/linux/out")" "$OUT"
    expect_eq "standard error" "" "$ERR"
    expect_eq "files" "$(with_files "$before" "Bilder ü ä/boot_animation.img")" "$(snapshot "$D")"
    expect_same_frames boot_animation.img "$L/linux/boot_animation.img"
    # reelinspect.exe: the Linux report, and the contact sheet with its
    # labels drawn in the bundled font.
    in_release reelinspect boot_animation.img --preview sheet.png
    expect_eq "reelinspect status" 0 "$STATUS"
    expect_eq "reelinspect report" "$(cd "$L/linux" && "$LINUX_BUILD/reelinspect" boot_animation.img --preview sheet.png)" "$OUT"
    expect_eq "reelinspect standard error" "" "$ERR"
    if [ -f sheet.png ]; then
      expect_eq "sheet size" "$(identify -format '%wx%h' "$L/linux/sheet.png")" "$(identify -format '%wx%h' sheet.png)"
      convert sheet.png -depth 8 "rgba:$L/sheet.rgba"
      convert "$L/linux/sheet.png" -depth 8 "rgba:$L/linux-sheet.rgba"
      expect_same_file "sheet pixels" "$L/linux-sheet.rgba" "$L/sheet.rgba"
    else
      bad "no sheet.png"
    fi
    rm -f sheet.png
  done

  # A folder of tools that was not unpacked: the message says where the
  # program should be.
  case_begin "release without its tools"
  make_gif anim.gif
  local before
  before=$(snapshot "$D")
  mv "$RELEASE_DIR/tools/gzip.exe" "$RELEASE_DIR/gzip.away"
  in_release reelpack -sg anim.gif
  mv "$RELEASE_DIR/gzip.away" "$RELEASE_DIR/tools/gzip.exe"
  expect_eq "status without gzip" 1 "$STATUS"
  expect_eq "message without gzip" "reelpack: gzip was not found in $RELEASE_WIN\\tools\\ or on PATH; the reelpack zip brings gzip.exe in its tools folder: unpack the whole zip, so that the tools folder stands beside reelpack.exe" "$ERR"
  mv "$RELEASE_DIR/tools" "$RELEASE_DIR/tools.away"
  in_release reelpack -sg anim.gif
  mv "$RELEASE_DIR/tools.away" "$RELEASE_DIR/tools"
  expect_eq "status without tools" 1 "$STATUS"
  expect_eq "message without tools" "reelpack: neither convert nor magick was found in $RELEASE_WIN\\tools\\ or on PATH; the reelpack zip brings convert.exe in its tools folder: unpack the whole zip, so that the tools folder stands beside reelpack.exe" "$ERR"
  expect_eq "files" "$before" "$(snapshot "$D")"

  # reelpack points the release's convert.exe at the policy in tools\:
  # one there that refuses GIF stops the run.
  case_begin "release policy"
  make_gif anim.gif
  before=$(snapshot "$D")
  cp "$RELEASE_DIR/tools/policy.xml" "$L/policy.xml"
  write_refusing_policy "$RELEASE_DIR/tools"
  in_release reelpack -sg anim.gif
  cp "$L/policy.xml" "$RELEASE_DIR/tools/policy.xml"
  expect_eq "status" 1 "$STATUS"
  expect_contains "refused by the tools' policy" "NotAuthorized" "$ERR"
  expect_eq "files" "$before" "$(snapshot "$D")"

  # Unpacked where its path holds a ";", at which ImageMagick splits
  # MAGICK_CONFIGURE_PATH, the release still reads Debian's policy: a
  # picture wider than its width limit is refused as on Linux, and no
  # warning says that colors.xml was missed.
  case_begin "release in a folder whose path holds a semicolon"
  ffmpeg -v error -f lavfi -i color=red:s=17000x4 -frames:v 1 wide.png
  make_gif anim.gif
  before=$(snapshot "$D")
  local semi_dir="$RELEASE_PREFIX/drive_c/Bilder;Filme"
  mkdir -p "$semi_dir"
  cp -a "$RELEASE_DIR" "$semi_dir/"
  RELEASE_WIN="C:\\Bilder;Filme\\$RELEASE_TOP" in_release reelpack -sp wide.png
  expect_eq "status of a picture over the width limit" 1 "$STATUS"
  expect_contains "refused by convert" "reelpack: convert failed on \"wide.png\"" "$ERR"
  expect_lacks "colors.xml warning" "colors.xml" "$ERR"
  expect_eq "files" "$before" "$(snapshot "$D")"
  RELEASE_WIN="C:\\Bilder;Filme\\$RELEASE_TOP" in_release reelpack -sg anim.gif -nocompress
  expect_eq "status of a GIF" 0 "$STATUS"
  expect_lacks "colors.xml warning" "colors.xml" "$ERR"
  rm -f boot_animation.img
  rm -rf "$semi_dir"

  # Unpacked so deep that tools\convert.exe's path is 260 characters,
  # longer than Windows starts a program by: the message says so, and how
  # to mend it.
  case_begin "release in a folder too deep for Windows"
  make_gif anim.gif
  before=$(snapshot "$D")
  # C:\PAD\TOP and then \tools\convert.exe, 18 characters.
  local pad_length=$((260 - 3 - 1 - ${#RELEASE_TOP} - 18))
  local pad long_win
  pad=$(printf 'd%.0s' $(seq 1 "$pad_length"))
  long_win="C:\\$pad\\$RELEASE_TOP"
  expect_eq "length of the convert.exe path" 260 "$((${#long_win} + 18))"
  mkdir -p "$RELEASE_PREFIX/drive_c/$pad"
  cp -a "$RELEASE_DIR" "$RELEASE_PREFIX/drive_c/$pad/"
  RELEASE_WIN=$long_win in_release reelpack -sg anim.gif
  expect_eq "status" 1 "$STATUS"
  expect_contains "message" "reelpack: cannot start convert: its path, " "$ERR"
  expect_contains "message" ", is 260 characters long, more than the 259 that Windows starts a program by; move the reelpack folder to a shorter path" "$ERR"
  expect_eq "files" "$before" "$(snapshot "$D")"
  rm -rf "${RELEASE_PREFIX:?}/drive_c/$pad"
}

# expect_drop FILE OPTION: FILE (in a folder of $D) dropped by its full
# Windows path on reelpack.exe, in a console of its own, is packed beside
# itself as the Linux build's `reelpack OPTION NAME -fit` packs it, and
# reelpack then waits for Enter, which the test gives it.
expect_drop() {
  local file=$1 option=$2 folder=${1%/*}
  mkdir "$L/linux"
  cp "$file" "$L/linux/"
  (cd "$L/linux" && "$LINUX_BUILD/reelpack" "$option" "${file##*/}" -fit >out 2>err)
  local before
  before=$(snapshot "$D")
  # Standard input is a pipe that the test holds open: reelpack must still
  # be waiting once it has asked for Enter.
  rm -f "$L/enter"
  mkfifo "$L/enter"
  env -u MAGICK_CONFIGURE_PATH REELPACK_TEST_CONSOLE=own WINEPREFIX="$RELEASE_PREFIX" TEST_DRIVER_PATH="$SYSTEM_PATH" \
    timeout 300 wine "$DRIVER" run - "$RELEASE_WIN\\reelpack.exe" "$(winpath "$D/$file")" <"$L/enter" >"$L/out" 2>"$L/err" &
  local waiter=$!
  exec 7>"$L/enter"
  local waited=0
  until grep -q "Press Enter to close this window." "$L/err" 2>/dev/null || [ "$waited" -ge 1200 ]; do
    sleep 0.25
    waited=$((waited + 1))
  done
  if kill -0 "$waiter" 2>/dev/null; then ok; else bad "reelpack ended before Enter was pressed"; fi
  # (In a subshell: were reelpack gone, the write's SIGPIPE ends only that.)
  (printf '\r\n' >&7) 2>/dev/null
  exec 7>&-
  wait "$waiter"
  STATUS=$?
  expect_eq "status" 0 "$STATUS"
  expect_eq "standard output" "$(cat "$L/linux/out")
the image is \"$(winpath "$D/$folder")\\boot_animation.img\"" "$(cat "$L/out")"
  expect_eq "standard error" "Press Enter to close this window." "$(cat "$L/err")"
  expect_eq "files" "$(with_files "$before" "$folder/boot_animation.img")" "$(snapshot "$D")"
  expect_same_frames "$folder/boot_animation.img" "$L/linux/boot_animation.img"
}

# Explorer: one full Windows path of a file dropped on reelpack.exe, in a
# console of its own. Under wine GetConsoleProcessList gives 0, so the test
# hook REELPACK_TEST_CONSOLE stands in for what Windows would say.
test_drop() {
  release_setup
  case_begin "drop a GIF"
  mkdir "Spiele ü"
  make_gif "Spiele ü/drop ü.gif"
  expect_drop "Spiele ü/drop ü.gif" -sg

  # A clip, which ffprobe.exe finds a video stream in: packed with -sv by
  # the zip's ffmpeg.exe.
  case_begin "drop a clip"
  mkdir "Spiele ü"
  ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.6 -pix_fmt yuv420p "Spiele ü/film ü.mp4"
  expect_drop "Spiele ü/film ü.mp4" -sv

  # A still picture, its name holding "%": one frame, fitted.
  case_begin "drop a picture"
  mkdir "Spiele ü" "$L/linux"
  convert -size 37x23 gradient:red-blue -depth 8 "PNG24:Spiele ü/logo 100%.png"
  cp "Spiele ü/logo 100%.png" "$L/linux/"
  (cd "$L/linux" && "$LINUX_BUILD/reelpack" -sp "logo 100%%.png" -fit >out 2>err)
  local before
  before=$(snapshot "$D")
  RELEASE_INPUT=/dev/null REELPACK_TEST_CONSOLE=own in_release reelpack "$(winpath "$D/Spiele ü/logo 100%.png")"
  expect_eq "status" 0 "$STATUS"
  expect_eq "standard output" "$(cat "$L/linux/out")
the image is \"$(winpath "$D/Spiele ü")\\boot_animation.img\"" "$OUT"
  expect_eq "standard error" "Press Enter to close this window." "$ERR"
  expect_eq "files" "$(with_files "$before" "Spiele ü/boot_animation.img")" "$(snapshot "$D")"
  expect_same_frames "Spiele ü/boot_animation.img" "$L/linux/boot_animation.img"

  # Several files, no words from a shared console, and a file's name from
  # one. (A double-click opens the studio: tests/windows/studio_e2e.sh.)
  case_begin "drop two files"
  make_gif a.gif
  make_gif b.gif
  before=$(snapshot "$D")
  REELPACK_TEST_CONSOLE=own in_release reelpack "$(winpath "$D/a.gif")" "$(winpath "$D/b.gif")"
  expect_eq "status" 255 "$STATUS"
  expect_eq "standard error" "reelpack: 2 files were dropped, and one image holds one animation: drop one GIF, one clip or one picture, or pack a numbered series from the command line (reelpack -sp frame_%d.png)
Press Enter to close this window." "$ERR"
  expect_eq "files" "$before" "$(snapshot "$D")"

  case_begin "no words from a shared console"
  "$LINUX_BUILD/reelpack" >"$L/linux-out" 2>"$L/linux-err"
  REELPACK_TEST_CONSOLE=shared in_release reelpack
  expect_eq "status" 255 "$STATUS"
  expect_eq "usage" "$(cat "$L/linux-out")" "$OUT"
  expect_eq "error, no wait" "$(cat "$L/linux-err")" "$ERR"

  local value
  for value in shared unset; do
    case_begin "a GIF's name from a shared console ($value)"
    make_gif anim.gif
    before=$(snapshot "$D")
    if [ "$value" = unset ]; then
      in_release reelpack "$(winpath "$D/anim.gif")"
    else
      REELPACK_TEST_CONSOLE=$value in_release reelpack "$(winpath "$D/anim.gif")"
    fi
    expect_eq "status" 255 "$STATUS"
    "$LINUX_BUILD/reelpack" "$D/anim.gif" >"$L/linux-out" 2>"$L/linux-err"
    expect_eq "usage" "$(cat "$L/linux-out")" "$OUT"
    expect_eq "error, no wait" "$(cat "$L/linux-err")" "$ERR"
    expect_eq "files" "$before" "$(snapshot "$D")"
  done
}

# A console whose code page is 437 shows a name outside ASCII right: the
# tools write to a console with WriteConsoleW. wine gives a program a
# console of its own when its standard streams are a terminal (script
# makes one); cmd's chcp sets the code page. Redirected, the bytes are
# UTF-8.
test_console_text() {
  release_setup
  case_begin "console text"
  local shown
  shown=$(WINEPREFIX=$RELEASE_PREFIX timeout 120 script -qec \
    "wine cmd /c 'chcp 437 & \"$RELEASE_WIN\\reelinspect.exe\" logö.img'" /dev/null </dev/null \
    | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r')
  expect_contains "code page" "Active code page: 437" "$shown"
  expect_contains "the name on the console" "logö.img" "$shown"
  in_release reelinspect logö.img
  expect_eq "status" 1 "$STATUS"
  expect_contains "the name's bytes, redirected" "$(printf 'log\xc3\xb6.img')" "$ERR"
  expect_eq "no box-drawing bytes" 0 "$(LC_ALL=C grep -c $'\xe2\x94' "$L/err")"
}
