#!/usr/bin/env bash
# Measures how close "reelpack -sv clip.mp4 -parallel" and "reelpack -sg
# anim.gif -parallel" come to the floors that their outside programs set,
# with every floor measured in the same run as the tool, rounds alternating:
#   decode alone    the ffprobe and ffmpeg argument lists that the built
#                   reelpack runs for the clip (taken from the tool itself
#                   through logging stand-ins first on PATH), one after
#                   another, no compression: wall time and CPU time
#                   (user + sys of the whole tree, from GNU time).
#   gzip alone      the tool's own gzip argument lists over the raw frames
#                   that the decode wrote, one a core (xargs -P CORES):
#                   wall time and CPU time.
#   clip floor      max(decode wall, (decode CPU + gzip CPU) / CORES): the
#                   two can overlap at best, and the decode cannot go
#                   faster than it does alone. Reported: the run's ratio to
#                   it (the aim: at most 1.15 with 8 cores or more).
#   split alone     the tool's own convert argument list that splits the
#                   GIF into its frames (the one with -coalesce), alone.
#                   Reported: the -sg -parallel run's ratio to it (the aim:
#                   at most 1.08).
#   working peak    the largest size of the clip's directory, less the clip
#                   itself, during one more (untimed) -sv -parallel run,
#                   sampled with du every few milliseconds; reported against
#                   the finished image, every raw frame at once, and the
#                   image plus raw frames for 3 times the cores.
#   long clip       a 60-second 1920x1080 clip (--long-seconds) packed -sv
#                   -parallel in a tmpfs with room for the image and a
#                   quarter (the margin of the run's forecast of its room),
#                   raw frames for 3 times the cores and the clip, which is
#                   far less than its raw frames; where no tmpfs can be
#                   mounted (not root), in the workload's directory with
#                   the peak sampled instead. Reported: whether it packed,
#                   the room, the raw frames, and the image.
# Nothing is asserted; the report says where each ratio stands.
#
# Usage: bash bench/floors.sh [--reps N] [--seconds N] [--gif-frames N]
#                             [--dir DIR] [--tool PATH] [--keep]
#   --reps N        rounds of each case (default 3, about 3 minutes on 15 cores)
#   --seconds N     length of the 1920x1080 30 fps clip (default 10)
#   --gif-frames N  frames of the 960x544 GIF (default 64)
#   --long-seconds N  length of the long clip (default 60; 0 leaves it out)
#   --dir DIR       where the workload lives (default
#                   $TMPDIR/reelpack-bench-floors, about 700 MB while the
#                   raw frames are there); it must not exist or be one that
#                   an earlier run made
#   --tool PATH     the reelpack to measure (default: build a Release one in
#                   build-bench/)
#   --keep          keep the workload afterwards
# The report and raw timings are left in DIR/results.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=bench/lib.sh
source bench/lib.sh

reps=3
seconds=10
gif_frames=64
long_seconds=60
dir=${TMPDIR:-/tmp}/reelpack-bench-floors
tool=
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --gif-frames) gif_frames=$2; shift 2 ;;
    --long-seconds) long_seconds=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$reps" "$seconds" "$gif_frames"; do
  case $n in ''|*[!0-9]*|0) echo "bench: counts must be positive numbers" >&2; exit 2 ;; esac
done
case $long_seconds in ''|*[!0-9]*) echo "bench: --long-seconds takes a number" >&2; exit 2 ;; esac
if [ -n "$tool" ]; then
  if [ ! -f "$tool" ] || [ ! -x "$tool" ]; then echo "bench: $tool is not an executable" >&2; exit 2; fi
  tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
fi
claim_dir "$dir" bench/floors.sh
dir=$(cd "$dir" && pwd)
[ -n "$tool" ] || build_tool
for program in ffmpeg ffprobe convert gzip xargs du; do
  command -v "$program" >/dev/null || { echo "bench: $program is missing" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "bench: GNU time is missing: apt-get install time" >&2; exit 2; }
cores=$(getconf _NPROCESSORS_ONLN)
raw_frame_bytes=$((960 * 544 * 4))
results=$dir/results
mkdir -p "$results"

# ---------------------------------------------------------------- workload
echo "== making a ${seconds}-second 1920x1080 H.264 clip at 30 fps and a ${gif_frames}-frame 960x544 GIF in $dir"
mkdir -p "$dir/video" "$dir/gif"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -c:v libx264 -pix_fmt yuv420p "$dir/video/clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=960x544:rate=25" \
  -frames:v "$gif_frames" "$dir/gif/anim.gif"
clip_size=$(stat -c %s "$dir/video/clip.mp4")
gif_size=$(stat -c %s "$dir/gif/anim.gif")

# ---------------------------------------------------------------- what the tool runs
# Logging stand-ins write each argument list, shell-quoted, to $BENCH_LOG
# in one write (the compressors run side by side) and run the real
# program; one run of each case with them first on PATH
# gives the exact commands that the baselines replay.
mkdir -p "$dir/logging"
for program in ffmpeg ffprobe convert gzip; do
  real=$(command -v "$program")
  cat > "$dir/logging/$program" <<EOF
#!/usr/bin/env bash
line=\$(printf ' %q' "\$@")
printf '%s%s\\n' $program "\$line" >> "\$BENCH_LOG"
exec $(printf '%q' "$real") "\$@"
EOF
  chmod +x "$dir/logging/$program"
done
(cd "$dir/video" && BENCH_LOG=$dir/video.log PATH=$dir/logging:$PATH "$tool" -sv clip.mp4 -parallel > /dev/null)
image_size=$(stat -c %s "$dir/video/boot_animation.img")
rm -f "$dir/video/boot_animation.img"
(cd "$dir/gif" && BENCH_LOG=$dir/gif.log PATH=$dir/logging:$PATH "$tool" -sg anim.gif -parallel > /dev/null)
rm -f "$dir/gif/boot_animation.img"

# The decode: the ffprobe and ffmpeg runs, in the tool's order, their
# output (the probe's answer, ffmpeg's progress) thrown away as the tool
# reads it.
grep -E '^(ffprobe|ffmpeg) ' "$dir/video.log" | sed 's/$/ > \/dev\/null/' > "$dir/decode.sh"
# The compression: the gzip argument lists, one line each, for xargs.
grep -E '^gzip ' "$dir/video.log" > "$dir/gzip.list"
frames=$(wc -l < "$dir/gzip.list")
# The split: the convert run that coalesces the GIF into its frames.
grep -E '^convert .* -coalesce ' "$dir/gif.log" > "$dir/split.sh"
if [ ! -s "$dir/decode.sh" ] || [ "$frames" = 0 ] || [ "$(wc -l < "$dir/split.sh")" != 1 ]; then
  echo "bench: the logged runs did not show a decode, gzip runs and one split; see $dir/*.log" >&2
  exit 1
fi
echo "== the tool runs $(wc -l < "$dir/decode.sh") decoder commands, $frames gzip runs; the GIF split is one convert"

# ---------------------------------------------------------------- measuring
# clock NAME CWD COMMAND...: runs COMMAND in CWD under GNU time and appends
# "wall user sys" (seconds) to $results/NAME.t; user and sys count every
# child that was waited for.
clock() {
  local name=$1 cwd=$2
  shift 2
  cd "$cwd" || exit 1
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%U %S' -o "$dir/time.txt" "$@" > /dev/null 2> "$dir/err.txt"; then
    echo "bench: $name failed:" >&2
    cat "$dir/err.txt" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  cd "$root" || exit 1
  echo "$(( 10#${end//[.,]/} - 10#${start//[.,]/} )) $(tail -n 1 "$dir/time.txt")" |
    awk '{ printf "%.3f %s %s\n", $1 / 1e6, $2, $3 }' >> "$results/$name.t"
}
clip_run() { clock clip_parallel "$dir/video" "$tool" -sv clip.mp4 -parallel; rm -f "$dir/video/boot_animation.img"; }
clip_floor() {
  clock decode "$dir/video" bash "$dir/decode.sh"
  clock gzip "$dir/video" xargs -P "$cores" -L 1 env < "$dir/gzip.list"
  rm -f "$dir"/video/frame_*.rgba "$dir"/video/frame_*.rgba.gz
}
gif_run() { clock gif_parallel "$dir/gif" "$tool" -sg anim.gif -parallel; rm -f "$dir/gif/boot_animation.img"; }
gif_floor() { clock split "$dir/gif" bash "$dir/split.sh"; rm -f "$dir"/gif/frame-*.png; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq 1 "$reps"); do
  echo "   round $round/$reps"
  # The order alternates from round to round so that drift is shared.
  if [ $((round % 2)) = 1 ]; then clip_run; clip_floor; gif_run; gif_floor
  else clip_floor; clip_run; gif_floor; gif_run; fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The working directory's peak, in one more run: du of the clip's
# directory every 5 ms while the run lasts.
echo "   the working directory's peak during -sv -parallel"
(cd "$dir/video" && exec "$tool" -sv clip.mp4 -parallel > /dev/null) &
run=$!
peak=0
samples=0
while kill -0 "$run" 2>/dev/null; do
  size=$(du -sb "$dir/video" 2>/dev/null | cut -f1) || true
  if [ -n "$size" ] && [ "$size" -gt "$peak" ]; then peak=$size; fi
  samples=$((samples + 1))
  sleep 0.005
done
wait "$run"
rm -f "$dir/video/boot_animation.img"
peak=$((peak - clip_size))
require_only_left "$dir/video" clip.mp4
require_only_left "$dir/gif" anim.gif

# The long clip, in a tmpfs of the room that -parallel needs, far less than
# its raw frames.
long_line="long clip: left out (--long-seconds 0)"
if [ "$long_seconds" -gt 0 ]; then
  echo "   a ${long_seconds}-second clip with -sv -parallel in little room"
  mkdir -p "$dir/long" "$dir/long-room"
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
    -i "testsrc2=size=1920x1080:rate=30:duration=$long_seconds" -c:v libx264 -pix_fmt yuv420p "$dir/long/clip.mp4"
  long_clip=$(stat -c %s "$dir/long/clip.mp4")
  long_frames=$((long_seconds * 30))
  # The image: about as large per frame as the short clip's.
  long_image=$((image_size * long_frames / frames))
  # A quarter more than the image: the run predicts the whole from the
  # frames compressed so far, and stops when that passes the room.
  room=$((long_image + long_image / 4 + 3 * cores * raw_frame_bytes + long_clip + 64 * 1024 * 1024))
  where="a tmpfs of $room bytes"
  if mount -t tmpfs -o "size=$room" tmpfs "$dir/long-room" 2>/dev/null; then
    trap 'umount "$dir/long-room" 2>/dev/null || true' EXIT
    cp -p "$dir/long/clip.mp4" "$dir/long-room/clip.mp4"
    long_dir=$dir/long-room
  else
    where="the workload's directory (no tmpfs could be mounted: not root), peak sampled"
    long_dir=$dir/long
  fi
  long_start=$EPOCHREALTIME
  (cd "$long_dir" && exec "$tool" -sv clip.mp4 -parallel > /dev/null 2> "$dir/long.err") &
  run=$!
  long_peak=0
  while kill -0 "$run" 2>/dev/null; do
    size=$(du -sb "$long_dir" 2>/dev/null | cut -f1) || true
    if [ -n "$size" ] && [ "$size" -gt "$long_peak" ]; then long_peak=$size; fi
    sleep 0.02
  done
  if wait "$run"; then long_result="packed"; else long_result="failed: $(head -n 1 "$dir/long.err")"; fi
  long_end=$EPOCHREALTIME
  long_wall=$(awk -v a="${long_start/,/.}" -v b="${long_end/,/.}" 'BEGIN { printf "%.2f", b - a }')
  long_made=$(stat -c %s "$long_dir/boot_animation.img" 2>/dev/null || echo 0)
  long_peak=$((long_peak - long_clip))
  if [ "$long_dir" = "$dir/long-room" ]; then umount "$dir/long-room"; trap - EXIT; else rm -f "$long_dir/boot_animation.img"; fi
  long_line="long clip: $long_seconds s, $long_frames frames, in $where: $long_result in $long_wall s;
  raw frames at once would take $((long_frames * raw_frame_bytes)) bytes; the image is $long_made bytes;
  the directory's peak (sampled, less the clip) $long_peak bytes, / the image and raw frames for 3 x $cores cores: $(ratio "$long_peak" $((long_made + 3 * cores * raw_frame_bytes)))"
fi

# ---------------------------------------------------------------- report
# med NAME FIELD: the median of one field (1 wall, 2 user, 3 sys, 4 user+sys).
med() {
  awk -v f="$2" '{ print (f == 4) ? $2 + $3 : $f }' "$results/$1.t" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
report=$results/report.txt
raw_frame=$raw_frame_bytes
{
  echo "reelpack floors benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  machine_line "$cores"
  echo "tools: $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3); $(convert -version | sed -n '1s/^Version: //p'); $(gzip --version | head -n 1)"
  echo "workload: $seconds s of 1920x1080 H.264 (testsrc2) at 30 fps, $frames frames, $clip_size bytes, packed -sv to 960x544;"
  echo "          a GIF of $gif_frames frames, 960x544 (testsrc2), $gif_size bytes, packed -sg; rounds: $reps"
  echo "load average before and after the timed cases: $load_before / $load_after"
  echo
  d_wall=$(med decode 1); d_cpu=$(med decode 4); g_wall=$(med gzip 1); g_cpu=$(med gzip 4)
  c_wall=$(med clip_parallel 1); c_cpu=$(med clip_parallel 4)
  floor=$(awk -v w="$d_wall" -v a="$d_cpu" -v b="$g_cpu" -v c="$cores" 'BEGIN { s = (a + b) / c; printf "%.3f", (w > s) ? w : s }')
  printf '%-44s %9s %9s\n' "medians" "wall s" "CPU s"
  printf '%-44s %9s %9s\n' "decode alone (ffprobe, ffmpeg)" "$d_wall" "$d_cpu"
  printf '%-44s %9s %9s\n' "gzip alone, $cores at a time" "$g_wall" "$g_cpu"
  printf '%-44s %9s %9s\n' "reelpack -sv clip.mp4 -parallel" "$c_wall" "$c_cpu"
  echo "clip floor = max($d_wall, ($d_cpu + $g_cpu) / $cores) = $floor s"
  if [ "$cores" -ge 8 ]; then aim="aim 1.15"; else aim="aim 1.15 on 8 cores or more: n/a"; fi
  echo "-sv -parallel / clip floor: $(ratio "$c_wall" "$floor") ($aim)"
  echo
  s_wall=$(med split 1); s_cpu=$(med split 4); p_wall=$(med gif_parallel 1); p_cpu=$(med gif_parallel 4)
  printf '%-44s %9s %9s\n' "split alone (convert -coalesce)" "$s_wall" "$s_cpu"
  printf '%-44s %9s %9s\n' "reelpack -sg anim.gif -parallel" "$p_wall" "$p_cpu"
  echo "-sg -parallel / split alone: $(ratio "$p_wall" "$s_wall") (aim 1.08)"
  echo
  window=$((image_size + 3 * cores * raw_frame))
  echo "working directory's peak during -sv -parallel: $peak bytes ($samples samples)"
  echo "  / the image ($image_size bytes): $(ratio "$peak" "$image_size")"
  echo "  / every raw frame at once ($((frames * raw_frame)) bytes): $(ratio "$peak" $((frames * raw_frame)))"
  echo "  / the image and raw frames for 3 x $cores cores ($window bytes): $(ratio "$peak" "$window") (aim 1)"
  echo
  echo "$long_line"
  echo
  echo "raw timings (wall user sys, seconds, in the order they ran):"
  for name in clip_parallel decode gzip gif_parallel split; do
    printf '  %-14s' "$name:"
    awk '{ printf "  %s %s %s", $1, $2, $3 } END { print "" }' "$results/$name.t"
  done
} > "$report"
echo
cat "$report"
echo
echo "raw timings and the report: $results"
if [ "$keep" = 0 ]; then
  find "$dir" -mindepth 1 -maxdepth 1 ! -name results ! -name .reelpack-bench -exec rm -rf {} +
fi
