#!/usr/bin/env bash
# End-to-end tests of reelpack.exe and reelinspect.exe under wine, run on
# Linux by scripts/windows.sh once the tools, the fakes and the project are
# built. Every case runs in a fresh directory under build-windows/e2e/ and
# checks that the user's files are byte for byte as they were.
#
#   tests/windows/e2e.sh BUILD_DIR
#
# BUILD_DIR holds reelpack.exe and reelinspect.exe. The Linux build in
# build/ (reelpack, reelinspect) is the reference for the cross checks; it
# is built first, or brought up to date. Prints one line per failed check
# and ends with "windows-e2e: N passed, N failed"; the exit status is 1
# when any failed. One run at a time: see windows_locked in
# scripts/windows.sh.
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../scripts/windows.sh
. "$REPO/scripts/windows.sh"
# Run from scripts/windows.sh, the suite is inside its lock already; run on
# its own, it takes the lock, so that two runs never share the prefix and
# the folders under build-windows/.
if [ "${WINDOWS_LOCKED:-}" != "$WIN" ]; then
  windows_locked bash "${BASH_SOURCE[0]}" "$@"
  exit
fi
set +e
windows_env
BUILD=$(cd "${1:?usage: e2e.sh BUILD_DIR}" && pwd)
E2E=$WIN/e2e
REELPACK_EXE=$BUILD/reelpack.exe
REELINSPECT_EXE=$BUILD/reelinspect.exe
DRIVER=$WIN_FAKES/test_driver.exe
MAGICK_DIR=$WIN_TOOLS/imagemagick
GZIP_DIR=$WIN_TOOLS/gzip
LINUX_BUILD=$REPO/build
# Wine reads its command line in the locale's character set: UTF-8.
export LC_ALL=C.UTF-8
# The convert.exe found on PATH here is the release's, which reads its
# configuration (Debian's policy.xml and colors.xml) from this folder, as
# reelpack tells it to where it runs from the tools folder.
MAGICK_CONFIGURE_PATH=$(winepath -w "$MAGICK_DIR" 2>/dev/null)
export MAGICK_CONFIGURE_PATH

passed=0
failed=0
current=""

# case_begin NAME: a fresh directory for the case, as $D, the working
# directory of what follows, and $L, a directory beside it for logs.
case_begin() {
  current=$1
  D=$E2E/$(printf '%s' "$1" | tr -c 'A-Za-z0-9_.-' '_')
  L=$D.logs
  rm -rf "$D" "$L"
  mkdir -p "$D" "$L"
  cd "$D" || exit 1
}

ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAIL [$current]: $*"
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" == "$3" ]; then ok; else bad "$1: expected [$2], got [$3]"; fi
}
# expect_contains WHAT NEEDLE HAYSTACK
expect_contains() {
  case "$3" in *"$2"*) ok ;; *) bad "$1: [$2] not in [$3]" ;; esac
}
# expect_lacks WHAT NEEDLE HAYSTACK
expect_lacks() {
  case "$3" in *"$2"*) bad "$1: [$2] in [$3]" ;; *) ok ;; esac
}
expect_same_file() {
  if cmp -s "$2" "$3"; then ok; else bad "$1: $2 and $3 differ"; fi
}

# Every entry below a directory, sorted by name, a file with its bytes'
# digest, for before/after.
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | while read -r kind name; do
  if [ "$kind" = f ]; then printf '%s %s\n' "$name" "$(sha256sum <"$name" | cut -c1-64)"; else printf '%s %s\n' "$name" "$kind"; fi
done | LC_ALL=C sort); }
# The snapshot $1 with the files $2... added as they are now in $D.
with_files() {
  local before=$1 f
  shift
  { [ -n "$before" ] && printf '%s\n' "$before"
    for f in "$@"; do printf './%s %s\n' "$f" "$(sha256sum <"$D/$f" | cut -c1-64)"; done; } | LC_ALL=C sort
}

# A Windows path (for PATH entries and the fakes' settings): wine's drive
# Z: is the Linux root, and every path given here is outside drive C:, so
# the name is worked out here rather than by a winepath process each time.
# (On a loaded machine wine now and then fails to start a process; a
# winepath that printed nothing would make the fakes' log "\calls.log", a
# file at the root that every run shares, and PATH lose the fakes.) main
# checks the rule against winepath once.
winpath() { printf 'Z:%s\n' "${1//\//\\}"; }

# Wine, on a loaded machine, now and then fails to start a process: the new
# process ends during wine's own start-up, and whoever started it gets
# ERROR_INTERNAL_ERROR, "Internal error" (reelpack: "cannot start convert:
# Internal error"; the fakes: "(error 1359)"). Nothing of ours gives that
# error, and such a run tested nothing, so wine_run runs it again, up to
# three times in all, and says so.
wine_start_failed() { grep -q 'Internal error\|(error 1359)' "$L/err"; }

# wine_run COMMAND...: runs COMMAND (a wine command, with env settings in
# front where it needs them) with standard input from /dev/null, output in
# $L/out and $L/err and the exit status in $STATUS, under a deadline; again
# where wine could not start a program.
wine_run() {
  local attempt
  for attempt in 1 2 3; do
    timeout 300 "$@" </dev/null >"$L/out" 2>"$L/err"
    STATUS=$?
    if [ "$attempt" -eq 3 ] || ! wine_start_failed; then break; fi
    echo "note [$current]: wine could not start a program, the run goes again: $(cat "$L/err")"
    rm -f "$L/calls.log"
  done
}

# run_in PATHDIRS PROGRAM ARG...: runs a Windows program in $D with PATH
# made of the system's own folders after PATHDIRS (Linux directories,
# separated by ':'), standard input from /dev/null, output in $OUT and
# $ERR, the exit status in $STATUS.
run_in() {
  local dirs=$1 entries="" dir
  shift
  local IFS=:
  for dir in $dirs; do entries+="$(winpath "$dir");"; done
  unset IFS
  wine_run env WINEPATH="${entries%;}" wine "$@"
  OUT=$(cat "$L/out")
  ERR=$(cat "$L/err")
}

# drive MODE WATCH PATHDIRS PROGRAM ARG...: the same through the test
# driver, which stops the program (MODE ctrl-c or terminate) once WATCH
# (a Linux path, may end in a wildcard) exists and is not empty.
drive() {
  local mode=$1 watch=$2 dirs=$3 entries="" dir
  shift 3
  local IFS=:
  for dir in $dirs; do entries+="$(winpath "$dir");"; done
  unset IFS
  local program
  program=$(winpath "$1")
  shift
  WINEPATH=${entries%;} TEST_DRIVER_NEW_CONSOLE=1 timeout 180 wine "$DRIVER" "$mode" \
    "$(winpath "$(dirname "$watch")")\\$(basename "$watch")" "$program" "$@" </dev/null >"$L/out" 2>"$L/err"
  STATUS=$?
  OUT=$(cat "$L/out")
  ERR=$(cat "$L/err")
}

# One entry of the fakes' call log: "@name\n<count>\n" then
# "<bytes>:<argument>" for each argument.
log_entry() {
  local LC_ALL=C name=$1 a
  shift
  printf '@%s\n%s\n' "$name" "$#"
  for a in "$@"; do printf '%s:%s' "${#a}" "$a"; done
}

# A bin directory with the fakes, which log into $L/calls.log and run the
# real program unless told to fail; NAMES says which of them it has.
fake_bin() {
  local names=$1 name
  FAKES=$L/bin
  mkdir -p "$FAKES"
  for name in $names; do cp "$WIN_FAKES/fake_program.exe" "$FAKES/$name.exe"; done
  export FAKE_LOG
  FAKE_LOG=$(winpath "$L")\\calls.log
  export FAKE_CONVERT_REAL FAKE_MAGICK_REAL FAKE_GZIP_REAL
  FAKE_CONVERT_REAL=$(winpath "$MAGICK_DIR/convert.exe")
  FAKE_MAGICK_REAL=$FAKE_CONVERT_REAL
  FAKE_GZIP_REAL=$(winpath "$GZIP_DIR/gzip.exe")
}
calls() { cat "$L/calls.log" 2>/dev/null; }
clear_fake_settings() {
  unset FAKE_CONVERT_FAIL FAKE_GZIP_FAIL FAKE_MAGICK_FAIL FAKE_CONVERT_HANG FAKE_GZIP_HANG FAKE_CONVERT_EXIT
}

# The records of an image, one file per record ($2/record-N), and the
# header in $2/header.
split_image() {
  local image=$1 out=$2 size offset=8 n=0 length
  mkdir -p "$out"
  size=$(stat -c %s "$image")
  head -c 8 "$image" >"$out/header"
  while [ "$offset" -lt "$size" ]; do
    length=$(od -A n -t u4 -j "$offset" -N 4 "$image" | tr -d ' ')
    tail -c +$((offset + 5)) "$image" | head -c "$length" >"$out/record-$n"
    offset=$((offset + 4 + length))
    n=$((n + 1))
  done
  echo "$n"
}

# Test pictures, made with Linux ImageMagick: an animated GIF of the
# screen's size (so that the resize is the identity and both ImageMagick
# versions give the same pixels) whose later frames cover only part of the
# canvas, and small 8-bit stills.
make_gif() {
  convert -size 960x544 xc:red \( -size 300x200 xc:lime -repage +30+40 \) \
    \( -size 500x100 gradient:blue-yellow -repage +120+90 \) -set delay 10 -loop 0 "$1"
}
make_still() { convert -size 8x8 "gradient:rgb($2,0,0)-rgb(0,0,$2)" -depth 8 "PNG24:$1"; }

# ---------------------------------------------------------------------------

# The real convert.exe and gzip.exe give the Linux build's frames: with
# compression every frame unpacks to the same bytes (gzip's header differs
# in the byte that names the system, and in the time), without it the
# whole image is the same. reelinspect.exe checks both and extracts frames.
test_cross_build() {
  local mode
  for mode in compressed nocompress; do
    case_begin "cross build, $mode"
    make_gif anim.gif
    mkdir "$L/linux"
    cp anim.gif "$L/linux/"
    local flags=()
    [ "$mode" = nocompress ] && flags=(-nocompress)
    (cd "$L/linux" && "$LINUX_BUILD/reelpack" -sg anim.gif "${flags[@]}" >out 2>err)
    local before
    before=$(snapshot "$D")
    run_in "$MAGICK_DIR:$GZIP_DIR" "$REELPACK_EXE" -sg anim.gif "${flags[@]}"
    expect_eq "status" 0 "$STATUS"
    expect_eq "standard output" "$(cat "$L/linux/out")" "$OUT"
    expect_eq "standard error" "" "$ERR"
    # The same new files as the Linux run left (the raw frames stay with
    # -nocompress), with the same bytes.
    expect_eq "new files" "$(snapshot "$L/linux" | grep -v '^\./\(out\|err\|anim.gif\|boot_animation.img\) ')" \
      "$(snapshot "$D" | grep -v '^\./\(anim.gif\|boot_animation.img\) ')"
    expect_eq "files" "$(with_files "$before" boot_animation.img $(cd "$L/linux" && ls frame_* 2>/dev/null))" "$(snapshot "$D")"
    if [ "$mode" = nocompress ]; then
      expect_same_file "whole image" "$L/linux/boot_animation.img" boot_animation.img
    else
      local n m i
      n=$(split_image boot_animation.img "$L/windows-records")
      m=$(split_image "$L/linux/boot_animation.img" "$L/linux-records")
      expect_eq "records" 3 "$n"
      expect_eq "records" "$m" "$n"
      expect_same_file "header" "$L/linux-records/header" "$L/windows-records/header"
      for ((i = 0; i < n; i++)); do
        gzip -dc <"$L/windows-records/record-$i" >"$L/windows-frame-$i"
        gzip -dc <"$L/linux-records/record-$i" >"$L/linux-frame-$i"
        expect_eq "frame $i size" 2088960 "$(stat -c %s "$L/windows-frame-$i")"
        expect_same_file "frame $i" "$L/linux-frame-$i" "$L/windows-frame-$i"
        # The system byte of gzip's header: NTFS from a gzip built for Windows.
        expect_eq "frame $i gzip system byte" 11 "$(od -A n -j 9 -N 1 -t u1 "$L/windows-records/record-$i" | tr -d ' ')"
      done
    fi
    run_in "" "$REELINSPECT_EXE" boot_animation.img
    expect_eq "reelinspect status" 0 "$STATUS"
    expect_contains "reelinspect verdict" "verdict: well-formed; the console can play it" "$OUT"
    expect_eq "reelinspect report" "$("$LINUX_BUILD/reelinspect" "$L/linux/boot_animation.img" | sed "s|$L/linux/||")" "$OUT"
  done
  # reelinspect.exe gives the frames back as PNG pictures through convert.exe.
  run_in "$MAGICK_DIR" "$REELINSPECT_EXE" boot_animation.img --extract frames
  expect_eq "extract status" 0 "$STATUS"
  expect_contains "extract line" "extracted: 3 frames as frames/frame_0.png to frames/frame_2.png" "$OUT"
  split_image "$L/linux/boot_animation.img" "$L/linux-records" >/dev/null
  convert frames/frame_2.png -depth 8 "rgba:$L/extracted-2.rgba"
  expect_same_file "extracted frame" "$L/linux-records/record-2" "$L/extracted-2.rgba"
}

# A GIF whose frames have different delays gets the Linux build's warning,
# read in-process through the Windows file layer, also under a non-ASCII
# name; the frames are the Linux build's.
test_gif_timing() {
  case_begin "GIF timing warning"
  convert -size 960x544 -delay 10 xc:red -delay 50 xc:blue -delay 20 xc:lime -loop 0 "ünï.gif"
  mkdir "$L/linux"
  cp "ünï.gif" "$L/linux/"
  (cd "$L/linux" && "$LINUX_BUILD/reelpack" -g "ünï.gif" -nocompress >out 2>err)
  run_in "$MAGICK_DIR:$GZIP_DIR" "$REELPACK_EXE" -g "ünï.gif" -nocompress
  expect_eq "status" 0 "$STATUS"
  expect_contains "a warning" "reelpack: " "$ERR"
  expect_eq "standard error" "$(cat "$L/linux/err")" "$ERR"
  expect_same_file "whole image" "$L/linux/boot_animation.img" boot_animation.img
}

# Raw frames go into the image as bytes: a 0x1A (the old end-of-file mark)
# and "\r\n" survive, with and without compression.
test_binary_frames() {
  case_begin "raw frames are bytes"
  printf 'a\r\nb\x1a\x00c\r' >raw0
  head -c 70000 /dev/urandom >raw1
  printf '\x1a' >raw2
  local before
  before=$(snapshot "$D")
  run_in "$GZIP_DIR" "$REELPACK_EXE" -r 'raw%d' -nocompress
  expect_eq "status" 0 "$STATUS"
  split_image boot_animation.img "$L/records" >/dev/null
  local i
  for i in 0 1 2; do expect_same_file "record $i" "raw$i" "$L/records/record-$i"; done
  rm boot_animation.img
  run_in "$GZIP_DIR" "$REELPACK_EXE" -r 'raw%d'
  expect_eq "status" 0 "$STATUS"
  expect_eq "files" "$(with_files "$before" boot_animation.img)" "$(snapshot "$D")"
  split_image boot_animation.img "$L/gz" >/dev/null
  for i in 0 1 2; do
    gzip -dc <"$L/gz/record-$i" >"$L/gz/frame-$i"
    expect_same_file "compressed record $i" "raw$i" "$L/gz/frame-$i"
  done
}

# The argument lists that the programs get: every name arrives as one
# argument, whatever it holds; a name that starts with "-" or would be read
# as a coder prefix gets "./" in front, an absolute one ("Z:\...") nothing.
# (A double quote cannot stand in a Windows file name; the fakes' self-test
# shows that one passed in an argument arrives whole.)
test_argument_lists() {
  local names=("a b.png" "it's (1) & ^x;y.png" '-dash.png' 'fd:0' 'ünï ça.png' '@list' 'abs')
  local name pattern expected arg
  for name in "${names[@]}"; do
    case_begin "arguments for [$name]"
    fake_bin "convert gzip"
    make_still "$L/still.png" 200
    if [ "$name" = abs ]; then
      # A folder with a blank, so that a backslash stands before a blank.
      mkdir "sub dir"
      cp "$L/still.png" "sub dir/abs0.png"
      pattern="$(winpath "$D/sub dir")\\abs%d.png"
      arg="$(winpath "$D/sub dir")\\abs0.png"
    else
      cp "$L/still.png" "./$name"
      pattern=$name
      arg=$name
      case "$name" in -* | fd:* | @*) arg="./$name" ;; esac
    fi
    local before
    before=$(snapshot "$D")
    run_in "$FAKES" "$REELPACK_EXE" -sp "$pattern"
    expect_eq "status" 0 "$STATUS"
    expected=$(log_entry convert "$arg" -delete 1--1 -auto-orient -resize '960x544!' -depth 8 frame_0.rgba; log_entry gzip -9 -k frame_0.rgba)
    expect_eq "call log" "$expected" "$(calls)"
    expect_eq "files" "$(with_files "$before" boot_animation.img)" "$(snapshot "$D")"
  done
  # A GIF whose name has a blank, through the split and the conversion.
  case_begin "arguments for a GIF run"
  fake_bin "convert gzip"
  make_gif "my anim.gif"
  run_in "$FAKES" "$REELPACK_EXE" -g "my anim.gif" -nocompress
  expect_eq "status" 0 "$STATUS"
  expected=$(log_entry convert "my anim.gif" -coalesce -background black -alpha background frame.png
    for i in 0 1 2; do log_entry convert "frame-$i.png" -depth 8 "frame_$i.rgba"; done)
  expect_eq "call log" "$expected" "$(calls)"
}

# Programs that fail, write nothing or are stopped: status 1 (130 for a
# Ctrl-C), the message, and the directory as it was; with -parallel too.
test_failures() {
  local what
  for what in "failing convert" "failing gzip" "convert writes nothing" "gzip writes nothing" \
    "Ctrl-C in convert" "Ctrl-C in gzip" "Ctrl-C in the GIF split" "failing convert, -parallel" \
    "Ctrl-C in gzip, -parallel"; do
    case_begin "$what"
    fake_bin "convert gzip"
    clear_fake_settings
    make_still img0.png 100
    make_still img1.png 200
    make_gif anim.gif
    printf 'earlier image' >boot_animation.img
    local before args=(-sp 'img%d.png') expect_status=1 message=""
    before=$(snapshot "$D")
    case "$what" in
      *-parallel) args+=(-parallel) ;;
    esac
    case "$what" in
      "failing convert"*) export FAKE_CONVERT_FAIL=frame_1; message="fake convert: failing on purpose" ;;
      "failing gzip") export FAKE_GZIP_FAIL=frame_0; message="fake gzip: failing on purpose" ;;
      "convert writes nothing") unset FAKE_CONVERT_REAL; message="frame_0.rgba" ;;
      "gzip writes nothing") unset FAKE_GZIP_REAL; message="frame_0.rgba.gz" ;;
      "Ctrl-C in convert") export FAKE_CONVERT_HANG=frame_1 ;;
      "Ctrl-C in gzip"*) export FAKE_GZIP_HANG=frame_1 ;;
      "Ctrl-C in the GIF split") export FAKE_CONVERT_HANG=frame.png; args=(-sg anim.gif) ;;
    esac
    case "$what" in
      Ctrl-C*)
        # The driver waits for the log entry of the call that hangs.
        local hang_at=2
        case "$what" in "Ctrl-C in gzip"*) hang_at=4 ;; esac
        [ "$what" = "Ctrl-C in the GIF split" ] && hang_at=1
        WATCH_COUNT=$hang_at
        # (No argument here holds an "@", which begins each entry.)
        wait_log() { [ -f "$L/calls.log" ] && [ "$(tr -cd '@' 2>/dev/null <"$L/calls.log" | wc -c)" -ge "$WATCH_COUNT" ]; }
        # The driver watches a file of its own, made when the call log has
        # the entry of the call that hangs.
        (for _ in $(seq 1 1500); do wait_log && { printf x >"$L/ready"; break; }; sleep 0.05; done) &
        local watcher=$!
        drive ctrl-c "$L/ready" "$FAKES" "$REELPACK_EXE" "${args[@]}"
        wait "$watcher"
        expect_status=130
        message="interrupted by Ctrl-C"
        ;;
      *) run_in "$FAKES" "$REELPACK_EXE" "${args[@]}" ;;
    esac
    expect_eq "status" "$expect_status" "$STATUS"
    expect_contains "message" "reelpack: " "$ERR"
    expect_contains "message" "$message" "$ERR"
    expect_eq "files" "$before" "$(snapshot "$D")"
    clear_fake_settings
  done
  # A run ended by TerminateProcess while it writes the image cannot clean
  # up: it leaves at most its temporary image, and the earlier image stays.
  # The end may come too late, once the image is complete; then again.
  case_begin "terminated while writing the image"
  local i attempt caught=no
  for i in $(seq 0 59); do head -c $((4 << 20)) /dev/urandom >"big$i"; done
  printf 'earlier image' >boot_animation.img
  local before left
  before=$(snapshot "$D")
  for attempt in 1 2 3 4 5; do
    drive terminate "$D/.boot_animation.img.*" "" "$REELPACK_EXE" -r 'big%d' -nocompress
    if [ "$STATUS" = 9 ] && cmp -s <(printf 'earlier image') boot_animation.img; then
      caught=yes
      break
    fi
    printf 'earlier image' >boot_animation.img
  done
  expect_eq "ended while writing the image" yes "$caught"
  left=$(diff <(echo "$before") <(snapshot "$D") | grep '^[<>]' | grep -v '^> \./\.boot_animation\.img\.[A-Za-z0-9]\{6\} ')
  expect_eq "files besides the temporary image" "" "$left"
  # The next run removes the temporary image that nobody holds any more,
  # and leaves alone a file of a name that is not a temporary image's.
  # A file of the temporary image's name shape that no run made stays, and
  # one warning names it.
  for i in $(seq 2 59); do rm "big$i"; done
  printf 'mine' >.boot_animation.img.not-a-temporary
  before=$(snapshot "$D" | grep -v '^\./\.boot_animation\.img\.[A-Za-z0-9]\{6\} ')
  printf 'my backup' >.boot_animation.img.backup
  run_in "" "$REELPACK_EXE" -r 'big%d' -nocompress
  expect_eq "status of the next run" 0 "$STATUS"
  expect_eq "warnings of the next run" "reelpack: warning: \".boot_animation.img.backup\" has the name shape of reelpack's temporary image, but reelpack cannot tell that it made it, so it stays where it is" "$(printf '%s\n' "$ERR" | head -1)"
  expect_eq "files after the next run" "$(echo "$before" | grep -v '^\./boot_animation\.img ' | cat - <(with_files "" boot_animation.img .boot_animation.img.backup) | LC_ALL=C sort)" "$(snapshot "$D")"
}

# One run at a time in a directory: a second run while the first is held
# up in its converter is refused and changes nothing; once the first has
# been ended by TerminateProcess (its converter, still running, holds
# nothing of the lock), the next run works.
test_one_run_at_a_time() {
  case_begin "a second run while the first works"
  fake_bin "convert gzip"
  make_still a0.png 100
  make_still a1.png 150
  make_still b0.png 200
  local first_logs=$L/first first before users
  mkdir -p "$first_logs"
  users=$(snapshot "$D")
  (export FAKE_CONVERT_HANG=frame_0.rgba; L=$first_logs
    drive terminate "$L/release" "$FAKES" "$REELPACK_EXE" -sp 'a%d.png'
    echo "$STATUS" >"$L/status") &
  first=$!
  # Wine has taken over a minute to start a program here (seen
  # once); the second run must not begin before the first holds the lock.
  for _ in $(seq 1 3600); do [ -s "$L/calls.log" ] && break; sleep 0.05; done
  expect_contains "the first run's converter started" "@convert" "$(calls)"
  before=$(snapshot "$D")
  run_in "$FAKES" "$REELPACK_EXE" -sp 'b%d.png' -parallel
  expect_eq "status of the second run" 1 "$STATUS"
  expect_eq "message of the second run" "reelpack: another reelpack run is working in this directory" "$ERR"
  expect_eq "output of the second run" "" "$OUT"
  expect_eq "files after the second run" "$before" "$(snapshot "$D")"
  expect_eq "programs of the second run" 1 "$(tr -cd '@' <"$L/calls.log" | wc -c)"
  printf x >"$first_logs/release"
  wait "$first"
  expect_eq "status of the terminated first run" 9 "$(cat "$first_logs/status")"
  run_in "$MAGICK_DIR:$GZIP_DIR" "$REELPACK_EXE" -sp 'b%d.png'
  expect_eq "status of the run after the terminated one" 0 "$STATUS"
  expect_eq "errors of the run after the terminated one" "" "$ERR"
  expect_eq "files at the end" "$(with_files "$users" boot_animation.img)" "$(snapshot "$D")"
  # The terminated run's converter waits still; it goes with wine's server.
  wineserver -k 2>/dev/null
}

# A hard link at a name that the run writes would carry the frame into the
# user's other file: the run is refused before any program starts.
test_linked_names() {
  case_begin "a hard link at a working name"
  fake_bin "convert gzip"
  make_still a0.png 100
  echo notes >notes.txt
  ln notes.txt frame_0.rgba
  local before
  before=$(snapshot "$D")
  run_in "$FAKES" "$REELPACK_EXE" -sp 'a%d.png' -nocompress
  expect_eq "status" 1 "$STATUS"
  expect_contains "message" 'reelpack: "frame_0.rgba" has other links' "$ERR"
  expect_eq "programs started" "" "$(calls)"
  expect_eq "files" "$before" "$(snapshot "$D")"
  expect_eq "the other file" notes "$(cat notes.txt)"
}

# Finding the converter: ImageMagick 7's magick where convert is missing,
# and never the system's own convert.exe.
test_program_choice() {
  case_begin "magick where convert is missing"
  fake_bin "magick gzip"
  make_still img0.png 100
  run_in "$FAKES" "$REELPACK_EXE" -sp 'img%d.png'
  expect_eq "status" 0 "$STATUS"
  expect_eq "progress" "$(printf 'converting...\nconverting img0.png\n...done\ncompressing...\ncompressing frame_0.rgba\n...done\ncreating output file [boot_animation.img]\ncombining [boot_animation.img]...\nadding frame_0.rgba.gz\n...done [boot_animation.img]')" "$OUT"
  expect_eq "call log" "$(log_entry magick img0.png -delete 1--1 -auto-orient -resize '960x544!' -depth 8 frame_0.rgba; log_entry gzip -9 -k frame_0.rgba)" "$(calls)"

  case_begin "no converter at all"
  fake_bin "gzip"
  make_still img0.png 100
  local before
  before=$(snapshot "$D")
  run_in "$FAKES" "$REELPACK_EXE" -sp 'img%d.png'
  expect_eq "status" 1 "$STATUS"
  expect_eq "message" "reelpack: neither convert nor magick was found in $(winpath "$BUILD")\\tools\\ or on PATH; the reelpack zip brings convert.exe in its tools folder: unpack the whole zip, so that the tools folder stands beside reelpack.exe" "$ERR"
  expect_eq "files" "$before" "$(snapshot "$D")"

  # Wine's prefix has no convert.exe of its own; a fake stands in for the
  # disk converter in the system folder.
  local system32=$WINEPREFIX/drive_c/windows/system32
  PLANTED=$system32/convert.exe
  trap 'rm -f "$PLANTED"' EXIT
  cp "$WIN_FAKES/fake_program.exe" "$system32/convert.exe"
  case_begin "only the system's convert.exe"
  fake_bin "gzip"
  make_still img0.png 100
  before=$(snapshot "$D")
  run_in "$FAKES" "$REELPACK_EXE" -sp 'img%d.png'
  expect_eq "status" 1 "$STATUS"
  expect_eq "message" "reelpack: the only convert on PATH is \"C:\\windows\\system32\\convert.exe\", the system's own disk converter, which is not ImageMagick's and is never run; install ImageMagick with its legacy utilities (convert), or put ImageMagick's folder first on PATH" "$ERR"
  expect_eq "nothing ran" "" "$(calls)"
  expect_eq "files" "$before" "$(snapshot "$D")"
  head -c 2088960 /dev/zero >"$L/raw0"
  (cd "$L" && "$LINUX_BUILD/reelpack" -r raw%d -nocompress >/dev/null)
  run_in "$FAKES" "$REELINSPECT_EXE" "$(winpath "$L/boot_animation.img")" --extract out
  expect_eq "reelinspect status" 1 "$STATUS"
  expect_contains "reelinspect refuses it too" "reelinspect: the only convert on PATH is \"C:\\windows\\system32\\convert.exe\"" "$ERR"
  expect_eq "nothing ran" "" "$(calls)"
  expect_eq "files" "$before" "$(snapshot "$D")"
  # With the system's convert.exe first on PATH, magick runs.
  case_begin "the system's convert.exe and magick"
  fake_bin "magick gzip"
  make_still img0.png 100
  wine_run env TEST_DRIVER_PATH="C:\\windows\\system32;$(winpath "$FAKES")" wine "$DRIVER" run - \
    "$(winpath "$REELPACK_EXE")" -sp 'img%d.png'
  expect_eq "status" 0 "$STATUS"
  expect_eq "call log" "$(log_entry magick img0.png -delete 1--1 -auto-orient -resize '960x544!' -depth 8 frame_0.rgba; log_entry gzip -9 -k frame_0.rgba)" "$(calls)"
  # ImageMagick's own convert, later on PATH than the system folder, is
  # the one that runs.
  case_begin "the system's convert.exe and ImageMagick's"
  fake_bin "convert gzip"
  make_still img0.png 100
  wine_run env TEST_DRIVER_PATH="C:\\windows\\system32;$(winpath "$FAKES")" wine "$DRIVER" run - \
    "$(winpath "$REELPACK_EXE")" -sp 'img%d.png'
  expect_eq "status" 0 "$STATUS"
  expect_eq "call log" "$(log_entry convert img0.png -delete 1--1 -auto-orient -resize '960x544!' -depth 8 frame_0.rgba; log_entry gzip -9 -k frame_0.rgba)" "$(calls)"
  rm -f "$system32/convert.exe"
}

# The tests of the release zip: test_release_zip, test_drop and
# test_console_text.
# shellcheck source=release_e2e.sh
. "$REPO/tests/windows/release_e2e.sh"
# The studio's: test_studio, test_studio_clip, test_studio_double_click and
# test_studio_ctrl_c.
# shellcheck source=studio_e2e.sh
. "$REPO/tests/windows/studio_e2e.sh"

main() {
  rm -rf "$E2E"
  mkdir -p "$E2E"
  local rule wine_says
  rule=$(winpath "$E2E/a b")
  wine_says=$(winepath -w "$E2E/a b" 2>/dev/null)
  [ "$rule" = "$wine_says" ] || { echo "wine names $E2E/a b [$wine_says], not [$rule]"; exit 1; }
  # The Linux reference is brought up to date with the source (configured
  # first where there is no build yet), so that the cross checks never
  # compare with an earlier build.
  { [ -f "$LINUX_BUILD/CMakeCache.txt" ] || cmake -S "$REPO" -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null; } &&
    cmake --build "$LINUX_BUILD" -j "$(nproc)" --target reelpack reelinspect >/dev/null ||
    { echo "cannot build the Linux reference"; exit 1; }
  local t
  for t in ${WINDOWS_E2E_ONLY:-test_cross_build test_gif_timing test_binary_frames test_argument_lists test_failures test_one_run_at_a_time test_linked_names test_program_choice test_release_zip test_drop test_console_text test_studio test_studio_clip test_studio_double_click test_studio_ctrl_c}; do
    "$t"
  done
  wineserver -k 2>/dev/null
  release_teardown
  echo "windows-e2e: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

main
