#!/usr/bin/env bash
# Benchmarks reelpack against plain baselines on a fixed workload.
#
# Builds a Release reelpack, makes the workload with ImageMagick, and then,
# in one run, alternates each case with its baseline:
#   gif   bench/gif.sh: "reelpack -sg anim.gif" on an animated GIF of
#         --gif-frames frames with local colour tables, against a shell
#         script of the same commands and one of the two-run extraction,
#         the same with "-parallel", and the extraction alone (see
#         bash bench/gif.sh --help; it also runs on its own);
#   raw   "reelpack -r r%d -nocompress" (--raw-frames raw frames of
#         2,088,960 bytes) against cat of the same files;
#   rawgz "reelpack -r r%d" against a plain shell script of the same gzip
#         commands and a cat of the .gz files, and the same with "-parallel".
# It prints the median of each, the ratios, and peak memory: GNU time's
# maximum resident set (which includes the largest child, convert or gzip)
# and reelpack's own high-water mark, read from /proc when it exits.
# A last part measures reelpack's own memory with many small frames, with
# large frames, and with frames on another file system (the copy's
# read/write fallback).
#
# Usage: bash bench/run.sh [--reps N] [--gif-frames N] [--raw-frames N]
#                          [--dir DIR] [--no-memory] [--keep]
#   --reps N        runs of each command per case (default 5)
#   --gif-frames N  frames of the animated GIF (default 64)
#   --raw-frames N  raw frames (default 200)
#   --dir DIR       where the workload lives (default $TMPDIR/reelpack-bench,
#                   about 1.5 GB during the raw cases); it must not exist
#                   or be one that an earlier run made
#   --no-gif        skip the GIF part
#   --no-memory     skip the memory part
#   --keep          keep the workload afterwards
# The raw case is short, so it runs four times as many rounds. A full run
# with the defaults takes about 30 minutes on 15 cores; a quick
# look: bash bench/run.sh --reps 1 --gif-frames 40 --raw-frames 40 --no-memory
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=bench/lib.sh
source bench/lib.sh

reps=5
gif_frames=64
raw_frames=200
dir=${TMPDIR:-/tmp}/reelpack-bench
gif=1
memory=1
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --gif-frames) gif_frames=$2; shift 2 ;;
    --raw-frames) raw_frames=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --no-gif) gif=0; shift ;;
    --no-memory) memory=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$reps" "$gif_frames" "$raw_frames"; do
  case $n in ''|*[!0-9]*|0) echo "bench: counts must be positive numbers" >&2; exit 2 ;; esac
done

claim_dir "$dir" bench/run.sh
dir=$(cd "$dir" && pwd)
build_tool
cores=$(getconf _NPROCESSORS_ONLN)
results=$dir/results
mkdir -p "$results"
build_peak_probe

# ---------------------------------------------------------------- workload
echo "== making the workload in $dir (ImageMagick $(convert -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p'))"
mkdir -p "$dir/raw"
seq 0 $((raw_frames - 1)) | xargs -P "$cores" -I{} sh -c '
  i=$1; x=$(( (i * 7) % 900 + 30 ))
  convert -size 960x544 "gradient:#203080-#e0a040" -seed "$i" -attenuate 0.08 +noise Uniform \
    -fill white -draw "circle $x,272 $((x + 30)),272" -depth 8 "rgba:$2/r$i"' sh {} "$dir/raw"
for i in $(seq 0 $((raw_frames - 1))); do
  size=$(stat -c %s "$dir/raw/r$i")
  [ "$size" -eq 2088960 ] || { echo "bench: $dir/raw/r$i has $size bytes" >&2; exit 1; }
done

# The baseline: a straight-line shell script of the very commands that
# reelpack runs, in its order; cat packs the records.
{
  for i in $(seq 0 $((raw_frames - 1))); do echo "gzip -9 -k r$i"; done
  printf 'cat'; for i in $(seq 0 $((raw_frames - 1))); do printf ' r%d.gz' "$i"; done; echo ' > baseline.img'
  printf 'rm -f'; for i in $(seq 0 $((raw_frames - 1))); do printf ' r%d.gz' "$i"; done; echo
} > "$dir/baseline_rawgz.sh"
raw_list=()
for i in $(seq 0 $((raw_frames - 1))); do raw_list+=("r$i"); done

# ---------------------------------------------------------------- measuring
define raw_cat "$dir/raw" sh -c 'exec cat "$@" > baseline.img' sh "${raw_list[@]}"
define raw_tool "$dir/raw" "$tool" -r r%d -nocompress
define rawgz_shell "$dir/raw" sh "$dir/baseline_rawgz.sh"
define rawgz_tool "$dir/raw" "$tool" -r r%d
define rawgz_parallel "$dir/raw" "$tool" -r r%d -parallel

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "$gif" = 1 ]; then
  echo "== gif: bench/gif.sh, $gif_frames frames, $reps rounds"
  gif_keep=(); [ "$keep" = 1 ] && gif_keep=(--keep)
  bash bench/gif.sh --reps "$reps" --frames "$gif_frames" --dir "$dir/gif" --tool "$tool" "${gif_keep[@]}"
fi
echo "== raw: $raw_frames frames of 2088960 bytes, -r -nocompress, against cat ($((4 * reps)) rounds)"
# A warm-up run of each puts the frames in the page cache for both.
timed warm_cat "$dir/raw" sh -c 'exec cat "$@" > baseline.img' sh "${raw_list[@]}"
timed warm_tool "$dir/raw" "$tool" -r r%d -nocompress
run_case $((4 * reps)) raw_cat raw_tool
echo "== rawgz: $raw_frames frames, -r, against the shell script ($reps rounds)"
run_case "$reps" rawgz_shell rawgz_tool rawgz_parallel

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---------------------------------------------------------------- memory
if [ "$memory" = 1 ]; then
  echo "== memory: many small frames, large frames, frames on another file system"
  mkdir -p "$dir/many" "$dir/large"
  many=5000
  for i in $(seq 0 $((many - 1))); do printf 'frame %06d %0900d\n' "$i" 0 > "$dir/many/m$i"; done
  for i in 0 1 2 3; do
    convert -size 4096x4096 "gradient:#102040-#f0c060" -fill white -draw "circle $((500 + i * 800)),2048 $((700 + i * 800)),2048" \
      -depth 8 "rgba:$dir/large/l$i"
  done
  other=/dev/shm/reelpack-bench-$$
  mkdir -p "$other"
  cp "$dir/raw/r0" "$dir/raw/r1" "$dir/raw/r2" "$dir/raw/r3" "$other/"
  timed mem_many_raw "$dir/many" "$tool" -r m%d -nocompress
  timed mem_many_gz "$dir/many" "$tool" -r m%d
  timed mem_many_parallel "$dir/many" "$tool" -r m%d -parallel
  timed mem_large_raw "$dir/large" "$tool" -r l%d -nocompress
  timed mem_large_gz "$dir/large" "$tool" -r l%d -parallel
  timed mem_other_fs "$dir/raw" "$tool" -r "$other/r%d" -nocompress
  rm -rf "$other"
fi

# ---------------------------------------------------------------- report
report=$results/report.txt
{
  echo "reelpack benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  machine_line "$cores"
  echo "tools: $(convert -version | sed -n '1s/^Version: //p'); $(gzip --version | head -n 1); $(cat --version | head -n 1); $(g++ --version | head -n 1)"
  echo "workload: $raw_frames raw frames of 2088960 bytes; $reps rounds ($((4 * reps)) for -r -nocompress)$([ "$gif" = 0 ] || echo "; the GIF part's own below")"
  echo "load average before and after the timed cases: $load_before / $load_after"
  echo
  printf '%-34s %10s %10s %8s %8s  %s\n' "case" "reelpack s" "baseline s" "ratio" "target" "met"
  line() {  # label tool baseline target direction
    local t b r
    t=$(median "$results/$2.us"); b=$(median "$results/$3.us"); r=$(ratio "$t" "$b")
    printf '%-34s %10s %10s %8s %8s  %s\n' "$1" "$t" "$b" "$r" "$4" "$(check "$r" "$4" "$5")"
  }
  line "raw -r -nocompress / cat" raw_tool raw_cat 1.10 le
  line "raw -r / shell script" rawgz_tool rawgz_shell 1.02 le
  want_raw=$(speedup_target "$cores" "$raw_frames")
  speed() {  # label sequential parallel target
    local s p r
    s=$(median "$results/$2.us"); p=$(median "$results/$3.us"); r=$(ratio "$s" "$p")
    printf '%-34s %10s %10s %7sx %7sx  %s\n' "$1" "$p" "$s" "$r" "$4" "$(check "$r" "$4" ge)"
  }
  echo
  printf '%-34s %10s %10s %8s %8s  %s\n' "-parallel speed-up" "parallel s" "sequent. s" "speedup" "target" "met"
  speed "raw -r -parallel" rawgz_tool rawgz_parallel "$want_raw"
  echo
  printf '%-34s %14s %22s\n' "peak memory, largest of the runs" "reelpack own" "GNU time %M (+child)"
  for name in raw_tool raw_cat rawgz_tool rawgz_parallel rawgz_shell; do
    own="-"
    [ -s "$results/$name.own" ] && own="$(mib "$(most "$results/$name.own")") MiB"
    printf '%-34s %14s %17s MiB\n' "$name" "$own" "$(mib "$(most "$results/$name.rss")")"
  done
  if [ "$memory" = 1 ]; then
    echo
    printf '%-50s %10s %14s\n' "reelpack own peak memory (one run each)" "seconds" "own peak"
    mem() { printf '%-50s %10s %10s MiB\n' "$1" "$(median "$results/$2.us")" "$(mib "$(most "$results/$2.own")")"; }
    small=$(stat -c %s "$dir/many/m0" 2>/dev/null || echo 914)
    mem "5000 frames of $small bytes, -r -nocompress" mem_many_raw
    mem "5000 frames of $small bytes, -r" mem_many_gz
    mem "5000 frames of $small bytes, -r -parallel" mem_many_parallel
    mem "4 frames of 64 MiB, -r -nocompress" mem_large_raw
    mem "4 frames of 64 MiB, -r -parallel" mem_large_gz
    mem "4 frames on tmpfs, image on disk (read/write)" mem_other_fs
  fi
  echo
  echo "image sizes (reelpack = baseline + 8 + 4 per frame):"
  for pair in "raw_tool raw_cat $raw_frames" \
              "rawgz_tool rawgz_shell $raw_frames" "rawgz_parallel rawgz_shell $raw_frames"; do
    set -- $pair
    a=$(cat "$results/$1.size"); b=$(cat "$results/$2.size")
    verdict=$([ "$a" -eq $((b + 8 + 4 * $3)) ] && echo ok || echo MISMATCH)
    printf '  %-16s %12s  %-14s %12s  %s\n' "$1" "$a" "$2" "$b" "$verdict"
  done
  if [ "$gif" = 1 ]; then
    echo
    echo "---- the GIF part (bench/gif.sh), which ran first"
    cat "$dir/gif/results/report.txt"
  fi
} > "$report"
echo
cat "$report"
echo
echo "raw timings and the report: $results"
if [ "$keep" = 0 ]; then
  # bench/gif.sh has already emptied its directory but for its results.
  find "$dir" -mindepth 1 -maxdepth 1 ! -name results ! -name gif ! -name .reelpack-bench -exec rm -rf {} +
fi
