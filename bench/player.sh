#!/usr/bin/env bash
# Times reelinspect's player page in headless Chromium: a 200-frame image
# of 960x544 frames (a gradient with noise and a moving ball, as in
# bench/run.sh), packed by reelpack, in a page written by reelinspect
# --player, opened from the page itself and by the page's file input.
# Prints the time to the first frame, to the end of the page's check of
# every record, and to the last frame shown at 60 frames a second, with
# the renderer's peak memory. Not a test: nothing is asserted.
#
# Usage: bash bench/player.sh [--frames N] [--reps N] [--dir DIR] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=bench/lib.sh
source bench/lib.sh

frames=200
reps=3
dir=${TMPDIR:-/tmp}/reelpack-bench-player
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --frames) frames=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

claim_dir "$dir" bench/player.sh
dir=$(cd "$dir" && pwd)
build_tool
cmake --build "$root/build-bench" -j "$(nproc)" --target reelinspect >/dev/null
inspect=$root/build-bench/reelinspect
cores=$(getconf _NPROCESSORS_ONLN)

echo "== making $frames frames in $dir"
mkdir -p "$dir/raw" "$dir/one"
seq 0 $((frames - 1)) | xargs -P "$cores" -I{} sh -c '
  i=$1; x=$(( (i * 7) % 900 + 30 ))
  convert -size 960x544 "gradient:#203080-#e0a040" -seed "$i" -attenuate 0.08 +noise Uniform \
    -fill white -draw "circle $x,272 $((x + 30)),272" -depth 8 "rgba:$2/r$i"' sh {} "$dir/raw"
(cd "$dir/raw" && "$tool" -r r%d -parallel >/dev/null)
(cd "$dir/raw" && "$inspect" boot_animation.img --player player.html >/dev/null)
cp "$dir/raw/r0" "$dir/one/r0"
(cd "$dir/one" && "$tool" -r r%d >/dev/null && "$inspect" boot_animation.img --player player.html >/dev/null)
echo "image: $(stat -c %s "$dir/raw/boot_animation.img") bytes; page: $(stat -c %s "$dir/raw/player.html") bytes"
echo "browser: $(chromium --version 2>/dev/null | head -n 1); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 bench/player.py --image "$dir/raw/boot_animation.img" --page "$dir/raw/player.html" \
  --small-page "$dir/one/player.html" --reps "$reps"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$keep" = 1 ] || rm -rf "$dir"
