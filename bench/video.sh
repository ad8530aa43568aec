#!/usr/bin/env bash
# Benchmarks reelpack's video run, "reelpack -sv clip.mp4", on a 10-second
# 1920x1080 H.264 clip at 30 frames a second that ffmpeg makes, against a
# plain shell script of the same commands, alternating every case with its
# baseline in one run:
#   same commands  the ffmpeg command that reelpack runs (the one that the
#                  docs/video.md gives for -sv), then per frame "touch -r clip.mp4
#                  frame_N.rgba", "gzip -9 -k frame_N.rgba" and the removal
#                  of the raw frame, then cat of the .gz files.
#                  Target: "reelpack -sv" at most 1.02x of it; with 8 cores
#                  or more, "reelpack -sv -parallel" at most 0.2x of it.
# Peak memory: reelpack's own (VmHWM, read by a preloaded probe as it
# exits; target 8 MiB), GNU time's %M of each run (the largest process of
# the tree: ffmpeg or gzip), and ffmpeg's own peak on clips of 5 and of 10
# seconds, which should not grow with the clip's length.
#
# Usage: bash bench/video.sh [--reps N] [--seconds N] [--dir DIR] [--tool PATH]
#                            [--keep]
#   --reps N     runs of each command (default 3, about 8 minutes on 15 cores)
#   --seconds N  length of the clip (default 10, as the targets are set)
#   --dir DIR    where the workload lives (default $TMPDIR/reelpack-bench-video,
#                about 1.3 GB while a run has its raw frames); it must not
#                exist or be one that an earlier run made
#   --tool PATH  the reelpack to measure (default: build a Release one in
#                build-bench/)
#   --keep       keep the workload afterwards
# The report and raw timings are left in DIR/results.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=bench/lib.sh
source bench/lib.sh

reps=3
seconds=10
dir=${TMPDIR:-/tmp}/reelpack-bench-video
tool=
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$reps" "$seconds"; do
  case $n in ''|*[!0-9]*|0) echo "bench: counts must be positive numbers" >&2; exit 2 ;; esac
done
if [ -n "$tool" ]; then
  if [ ! -f "$tool" ] || [ ! -x "$tool" ]; then echo "bench: $tool is not an executable" >&2; exit 2; fi
  tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
fi
claim_dir "$dir" bench/video.sh
dir=$(cd "$dir" && pwd)
[ -n "$tool" ] || build_tool
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is missing: apt-get install ffmpeg" >&2; exit 2; }
cores=$(getconf _NPROCESSORS_ONLN)
results=$dir/results
mkdir -p "$results"
build_peak_probe

# ---------------------------------------------------------------- workload
make_clip() {
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$1" \
    -c:v libx264 -pix_fmt yuv420p "$2"
}
echo "== making a ${seconds}-second 1920x1080 H.264 clip at 30 frames a second in $dir ($(ffmpeg -version | head -n 1))"
mkdir -p "$dir/video" "$dir/half"
make_clip "$seconds" "$dir/video/clip.mp4"
make_clip $(( (seconds + 1) / 2 )) "$dir/half/clip.mp4"
frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of default=nw=1:nk=1 "$dir/video/clip.mp4")

# The ffmpeg command of -sv, as docs/video.md gives it.
decode=(ffmpeg -nostdin -n -hide_banner -loglevel error -nostats -progress pipe:1
  -protocol_whitelist file -i file:clip.mp4 -map 0:v:0
  -sws_flags bicubic+accurate_rnd+full_chroma_int -vf scale=960:544 -fps_mode passthrough
  -f image2 -c:v rawvideo -pix_fmt rgba -start_number 0 'frame_%d.rgba')
{
  printf '%q ' "${decode[@]}"; echo '> /dev/null'
  for i in $(seq 0 $((frames - 1))); do
    echo "touch -r clip.mp4 frame_$i.rgba"
    echo "gzip -9 -k frame_$i.rgba"
    echo "rm -f frame_$i.rgba"
  done
  printf 'cat'; for i in $(seq 0 $((frames - 1))); do printf ' frame_%d.rgba.gz' "$i"; done; echo ' > baseline.img'
  printf 'rm -f'; for i in $(seq 0 $((frames - 1))); do printf ' frame_%d.rgba.gz' "$i"; done; echo
} > "$dir/same_commands.sh"
# ffmpeg alone, for its own peak, on the clip and on one half as long.
decode_only="$(printf '%q ' "${decode[@]}") > /dev/null && rm -f frame_*.rgba"

# ---------------------------------------------------------------- checking
# One run of each, compared record by record: the script's .gz files must
# be reelpack's records.
(cd "$dir/video" && "$tool" -sv clip.mp4 > /dev/null && mv boot_animation.img "$dir/tool.img")
(cd "$dir/video" && sh ../same_commands.sh && mv baseline.img "$dir/script.img")
records() {
  local image=$1 offset=8 size length
  size=$(stat -c %s "$image")
  while [ "$offset" -lt "$size" ]; do
    length=$(od -An -tu4 -j "$offset" -N 4 "$image" | tr -d ' ')
    dd if="$image" bs=64K iflag=skip_bytes,count_bytes skip=$((offset + 4)) count="$length" status=none
    offset=$((offset + 4 + length))
  done
}
if cmp -s <(records "$dir/tool.img") "$dir/script.img"; then same_bytes=yes; else same_bytes=no; fi
echo "== reelpack's records are the script's .gz files: $same_bytes"
rm -f "$dir/tool.img" "$dir/script.img"

# ---------------------------------------------------------------- measuring
define video_same "$dir/video" sh "$dir/same_commands.sh"
define video_tool "$dir/video" "$tool" -sv clip.mp4
define video_parallel "$dir/video" "$tool" -sv clip.mp4 -parallel
define ffmpeg_full "$dir/video" sh -c "$decode_only"
define ffmpeg_half "$dir/half" sh -c "$decode_only"
cases=(video_same video_tool video_parallel)
echo "== video: $frames frames, -sv, against the script ($reps rounds)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_case "$reps" "${cases[@]}"
run_case 1 ffmpeg_full ffmpeg_half
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
require_only_left "$dir/video" clip.mp4

# ---------------------------------------------------------------- report
report=$results/report.txt
{
  echo "reelpack video benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  machine_line "$cores"
  echo "tools: $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3); $(gzip --version | head -n 1); $(g++ --version | head -n 1)"
  echo "workload: $seconds s of 1920x1080 H.264 at 30 frames a second, $frames frames, $(stat -c %s "$dir/video/clip.mp4") bytes; packed -sv to 960x544; rounds: $reps"
  echo "reelpack's records are the script's .gz files: $same_bytes"
  echo "load average before and after the timed cases: $load_before / $load_after"
  echo
  t_same=$(median "$results/video_same.us"); t_tool=$(median "$results/video_tool.us")
  t_par=$(median "$results/video_parallel.us")
  verdict() { [ "$(check "$1" "$2" le)" = yes ] && echo PASS || echo MISS; }
  printf '%-36s %10s %10s %8s %8s  %s\n' "case" "reelpack s" "script s" "ratio" "target" "result"
  r=$(ratio "$t_tool" "$t_same")
  printf '%-36s %10s %10s %8s %8s  %s\n' "-sv / same commands" "$t_tool" "$t_same" "$r" 1.02 "$(verdict "$r" 1.02)"
  r=$(ratio "$t_par" "$t_same")
  if [ "$cores" -ge 8 ]; then result=$(verdict "$r" 0.2); else result="n/a (fewer than 8 cores)"; fi
  printf '%-36s %10s %10s %8s %8s  %s\n' "-sv -parallel / same commands" "$t_par" "$t_same" "$r" 0.2 "$result"
  echo
  printf '%-36s %14s %22s\n' "peak memory, largest of the runs" "reelpack own" "GNU time %M (+child)"
  for name in video_tool video_parallel video_same; do
    own="-"
    [ -s "$results/$name.own" ] && own="$(mib "$(most "$results/$name.own")") MiB"
    printf '%-36s %14s %17s MiB\n' "$name" "$own" "$(mib "$(most "$results/$name.rss")")"
  done
  own=$(most "$results/video_tool.own")
  printf 'reelpack own peak within 8 MiB: %s\n' "$([ "$own" -le 8192 ] && echo PASS || echo MISS)"
  full=$(most "$results/ffmpeg_full.rss"); half=$(most "$results/ffmpeg_half.rss")
  printf 'ffmpeg alone: %s MiB on %s s, %s MiB on %s s (%sx)\n' "$(mib "$full")" "$seconds" "$(mib "$half")" \
    $(( (seconds + 1) / 2 )) "$(ratio "$full" "$half")"
  echo
  echo "raw timings (seconds, in the order they ran):"
  for name in "${cases[@]}" ffmpeg_full ffmpeg_half; do
    printf '  %-15s' "$name:"
    awk '{ printf " %.3f", $1 / 1e6 } END { print "" }' "$results/$name.us"
  done
} > "$report"
echo
cat "$report"
echo
echo "raw timings and the report: $results"
if [ "$keep" = 0 ]; then
  find "$dir" -mindepth 1 -maxdepth 1 ! -name results ! -name .reelpack-bench -exec rm -rf {} +
fi
