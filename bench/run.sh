#!/usr/bin/env bash
# Benchmarks reelpack against plain baselines on a fixed workload.
#
# Builds a Release reelpack, makes the workload with ImageMagick, and then,
# in one run, alternates each case with its baseline:
#   gif   "reelpack -sg anim.gif" (an animated GIF of --gif-frames frames)
#         against a plain shell script that runs the same convert and gzip
#         commands in the same order, the same with "-parallel", and the
#         GIF extraction alone (which "-parallel" leaves sequential);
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
#   --gif-frames N  frames of the animated GIF (default 48)
#   --raw-frames N  raw frames (default 200)
#   --dir DIR       where the workload lives (default $TMPDIR/reelpack-bench,
#                   about 1.5 GB during the raw cases); it must not exist
#                   or be one that an earlier run made
#   --no-memory     skip the memory part
#   --keep          keep the workload afterwards
# The raw case is short, so it runs four times as many rounds. A full run
# with the defaults takes about 25 minutes on 15 cores; a quick
# look: bash bench/run.sh --reps 1 --gif-frames 40 --raw-frames 40 --no-memory
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

reps=5
gif_frames=48
raw_frames=200
dir=${TMPDIR:-/tmp}/reelpack-bench
memory=1
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --gif-frames) gif_frames=$2; shift 2 ;;
    --raw-frames) raw_frames=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --no-memory) memory=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$reps" "$gif_frames" "$raw_frames"; do
  case $n in ''|*[!0-9]*|0) echo "bench: counts must be positive numbers" >&2; exit 2 ;; esac
done

# The workload directory is emptied first, so it must be one of ours.
if [ -e "$dir" ] && [ ! -e "$dir/.reelpack-bench" ]; then
  echo "bench: $dir exists and was not made by bench/run.sh; choose another --dir" >&2
  exit 2
fi

bash scripts/deps.sh bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DREELPACK_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target reelpack >/dev/null
tool=$root/build-bench/reelpack
cores=$(getconf _NPROCESSORS_ONLN)

rm -rf "$dir"
mkdir -p "$dir"
: > "$dir/.reelpack-bench"
dir=$(cd "$dir" && pwd)
results=$dir/results
mkdir -p "$results"

# reelpack's own peak memory: a preloaded library that, in the reelpack
# process only, writes VmHWM (the peak resident set, what GNU time reports
# as %M) to $REELPACK_PEAK_FILE at exit, and keeps itself out of the
# children's environment.
cat > "$dir/peak_probe.cpp" <<'EOF'
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static char peak_file[4096];

__attribute__((constructor)) static void start_probe() {
    if (std::strcmp(program_invocation_short_name, "reelpack") != 0) return;
    const char* file = std::getenv("REELPACK_PEAK_FILE");
    if (file) std::strncpy(peak_file, file, sizeof peak_file - 1);
    unsetenv("REELPACK_PEAK_FILE");
    unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) static void write_peak() {
    if (!peak_file[0]) return;
    char status[16384];
    int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0) return;
    ssize_t n = read(fd, status, sizeof status - 1);
    close(fd);
    if (n <= 0) return;
    status[n] = '\0';
    const char* line = std::strstr(status, "VmHWM:");
    if (!line) return;
    char text[32];
    int length = std::snprintf(text, sizeof text, "%ld\n", std::strtol(line + 6, nullptr, 10));
    int out = open(peak_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return;
    if (write(out, text, static_cast<size_t>(length)) != length) std::perror("peak probe");
    close(out);
}
EOF
g++ -O2 -shared -fPIC -o "$dir/peak_probe.so" "$dir/peak_probe.cpp"

# ---------------------------------------------------------------- workload
echo "== making the workload in $dir (ImageMagick $(convert -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p'))"
# A gradient with a little noise and a moving ball: gzip -9 needs a few
# tenths of a second for each 960x544 frame, as for real artwork.
mkdir -p "$dir/gif"
frames=()
for i in $(seq 0 $((gif_frames - 1))); do
  x=$((20 + (i * 280) / gif_frames))
  frames+=( \( -size 320x180 "gradient:#203080-#e0a040" -seed "$i" -attenuate 0.08 +noise Uniform
               -fill white -draw "circle $x,90 $((x + 18)),90" \) )
done
convert "${frames[@]}" -set delay 4 -loop 0 "$dir/gif/anim.gif"

mkdir -p "$dir/raw"
seq 0 $((raw_frames - 1)) | xargs -P "$cores" -I{} sh -c '
  i=$1; x=$(( (i * 7) % 900 + 30 ))
  convert -size 960x544 "gradient:#203080-#e0a040" -seed "$i" -attenuate 0.08 +noise Uniform \
    -fill white -draw "circle $x,272 $((x + 30)),272" -depth 8 "rgba:$2/r$i"' sh {} "$dir/raw"
for i in $(seq 0 $((raw_frames - 1))); do
  size=$(stat -c %s "$dir/raw/r$i")
  [ "$size" -eq 2088960 ] || { echo "bench: $dir/raw/r$i has $size bytes" >&2; exit 1; }
done

# The baselines: straight-line shell scripts of the very commands that
# reelpack runs, in its order, with its removals; cat packs the records.
{
  echo 'convert anim.gif -coalesce temp.gif'
  echo 'convert temp.gif frame.png'
  echo 'rm -f temp.gif'
  for i in $(seq 0 $((gif_frames - 1))); do
    echo "convert frame-$i.png -resize '960x544!' frame_$i.rgba"
    echo "rm -f frame-$i.png"
  done
  for i in $(seq 0 $((gif_frames - 1))); do
    echo "gzip -9 -k frame_$i.rgba"
    echo "rm -f frame_$i.rgba"
  done
  printf 'cat'; for i in $(seq 0 $((gif_frames - 1))); do printf ' frame_%d.rgba.gz' "$i"; done; echo ' > baseline.img'
  printf 'rm -f'; for i in $(seq 0 $((gif_frames - 1))); do printf ' frame_%d.rgba.gz' "$i"; done; echo
} > "$dir/baseline_gif.sh"
{
  for i in $(seq 0 $((raw_frames - 1))); do echo "gzip -9 -k r$i"; done
  printf 'cat'; for i in $(seq 0 $((raw_frames - 1))); do printf ' r%d.gz' "$i"; done; echo ' > baseline.img'
  printf 'rm -f'; for i in $(seq 0 $((raw_frames - 1))); do printf ' r%d.gz' "$i"; done; echo
} > "$dir/baseline_rawgz.sh"
raw_list=()
for i in $(seq 0 $((raw_frames - 1))); do raw_list+=("r$i"); done

# ---------------------------------------------------------------- measuring
# timed NAME CWD COMMAND...: runs COMMAND in CWD under GNU time and appends
# its wall time (microseconds), %M and, for reelpack, its own peak (kB) to
# the files of NAME in $results.
timed() {
  local name=$1 cwd=$2
  shift 2
  rm -f "$dir/peak.txt" "$cwd/boot_animation.img" "$cwd/baseline.img"
  cd "$cwd"
  local start=$EPOCHREALTIME
  if ! LD_PRELOAD=$dir/peak_probe.so REELPACK_PEAK_FILE=$dir/peak.txt \
      /usr/bin/time -f %M -o "$dir/time.txt" "$@" >"$dir/out.txt" 2>"$dir/err.txt"; then
    echo "bench: $name failed:" >&2
    cat "$dir/err.txt" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  cd "$root"
  echo $(( 10#${end//[.,]/} - 10#${start//[.,]/} )) >> "$results/$name.us"
  tail -n 1 "$dir/time.txt" >> "$results/$name.rss"
  if [ -f "$dir/peak.txt" ]; then cat "$dir/peak.txt" >> "$results/$name.own"; fi
  if [ -f "$cwd/boot_animation.img" ]; then stat -c %s "$cwd/boot_animation.img" > "$results/$name.size"; fi
  if [ -f "$cwd/baseline.img" ]; then stat -c %s "$cwd/baseline.img" > "$results/$name.size"; fi
  rm -f "$cwd/boot_animation.img" "$cwd/baseline.img"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m / 1e6 }'; }
most() { sort -n "$1" | tail -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# run_case ROUNDS COMMAND-NAME... : runs the named commands ROUNDS times each,
# rotating their order from one round to the next so that drift is shared.
declare -A command_dir command_line
define() {
  local name=$1 cwd=$2
  shift 2
  command_dir[$name]=$(printf '%q' "$cwd")
  command_line[$name]=$(printf '%q ' "$@")
}
run_case() {
  local rounds=$1 round i k
  shift
  local names=("$@")
  for round in $(seq 1 "$rounds"); do
    for k in $(seq 0 $((${#names[@]} - 1))); do
      i=$(( (k + round - 1) % ${#names[@]} ))
      printf '   round %d/%d: %s\n' "$round" "$rounds" "${names[$i]}"
      eval "timed ${names[$i]} ${command_dir[${names[$i]}]} ${command_line[${names[$i]}]}"
    done
  done
}

define gif_shell "$dir/gif" sh "$dir/baseline_gif.sh"
define gif_tool "$dir/gif" "$tool" -sg anim.gif
define gif_parallel "$dir/gif" "$tool" -sg anim.gif -parallel
# The GIF extraction alone, which stays sequential with -parallel.
define gif_extract "$dir/gif" sh -c 'convert anim.gif -coalesce temp.gif && convert temp.gif frame.png && rm -f temp.gif frame-*.png'
# cat writes to standard output; sh gives it the same kind of target file.
define raw_cat "$dir/raw" sh -c 'exec cat "$@" > baseline.img' sh "${raw_list[@]}"
define raw_tool "$dir/raw" "$tool" -r r%d -nocompress
define rawgz_shell "$dir/raw" sh "$dir/baseline_rawgz.sh"
define rawgz_tool "$dir/raw" "$tool" -r r%d
define rawgz_parallel "$dir/raw" "$tool" -r r%d -parallel

echo "== gif: $gif_frames frames, -sg, against the shell script ($reps rounds)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_case "$reps" gif_shell gif_tool gif_parallel gif_extract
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
  echo "machine: $cores online CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), $(uname -sr)"
  echo "tools: $(convert -version | sed -n '1s/^Version: //p'); $(gzip --version | head -n 1); $(cat --version | head -n 1); $(g++ --version | head -n 1)"
  echo "workload: GIF of $gif_frames frames (320x180, packed -sg to 960x544); $raw_frames raw frames of 2088960 bytes; $reps rounds ($((4 * reps)) for -r -nocompress)"
  echo "load average before and after the timed cases: $load_before / $load_after"
  echo
  printf '%-34s %10s %10s %8s %8s  %s\n' "case" "reelpack s" "baseline s" "ratio" "target" "met"
  check() { awk -v r="$1" -v t="$2" -v dir="$3" 'BEGIN { ok = (dir == "le") ? (r <= t) : (r >= t); print ok ? "yes" : "no" }'; }
  line() {  # label tool baseline target direction
    local t b r
    t=$(median "$results/$2.us"); b=$(median "$results/$3.us"); r=$(ratio "$t" "$b")
    printf '%-34s %10s %10s %8s %8s  %s\n' "$1" "$t" "$b" "$r" "$4" "$(check "$r" "$4" "$5")"
  }
  line "gif -sg / shell script" gif_tool gif_shell 1.02 le
  line "raw -r -nocompress / cat" raw_tool raw_cat 1.10 le
  line "raw -r / shell script" rawgz_tool rawgz_shell 1.02 le
  want_gif=$(awk -v c="$cores" -v f="$gif_frames" 'BEGIN { printf "%.2f", 0.7 * (c < f ? c : f) }')
  want_raw=$(awk -v c="$cores" -v f="$raw_frames" 'BEGIN { printf "%.2f", 0.7 * (c < f ? c : f) }')
  speed() {  # label sequential parallel target
    local s p r
    s=$(median "$results/$2.us"); p=$(median "$results/$3.us"); r=$(ratio "$s" "$p")
    printf '%-34s %10s %10s %7sx %7sx  %s\n' "$1" "$p" "$s" "$r" "$4" "$(check "$r" "$4" ge)"
  }
  echo
  printf '%-34s %10s %10s %8s %8s  %s\n' "-parallel speed-up" "parallel s" "sequent. s" "speedup" "target" "met"
  speed "gif -sg -parallel" gif_tool gif_parallel "$want_gif"
  speed "raw -r -parallel" rawgz_tool rawgz_parallel "$want_raw"
  # The best that -parallel can do when extraction stays sequential.
  awk -v s="$(median "$results/gif_tool.us")" -v e="$(median "$results/gif_extract.us")" -v c="$cores" -v f="$gif_frames" \
    'BEGIN { n = c < f ? c : f; printf "gif extraction alone %.3f s; with it sequential, the best -parallel speed-up is %.2fx\n", e, s / (e + (s - e) / n) }'
  echo
  printf '%-34s %14s %22s\n' "peak memory, largest of the runs" "reelpack own" "GNU time %M (+child)"
  for name in gif_tool gif_parallel gif_shell raw_tool raw_cat rawgz_tool rawgz_parallel rawgz_shell; do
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
  for pair in "gif_tool gif_shell $gif_frames" "gif_parallel gif_shell $gif_frames" "raw_tool raw_cat $raw_frames" \
              "rawgz_tool rawgz_shell $raw_frames" "rawgz_parallel rawgz_shell $raw_frames"; do
    set -- $pair
    a=$(cat "$results/$1.size"); b=$(cat "$results/$2.size")
    verdict=$([ "$a" -eq $((b + 8 + 4 * $3)) ] && echo ok || echo MISMATCH)
    printf '  %-16s %12s  %-14s %12s  %s\n' "$1" "$a" "$2" "$b" "$verdict"
  done
} > "$report"
echo
cat "$report"
echo
echo "raw timings and the report: $results"
if [ "$keep" = 0 ]; then
  find "$dir" -mindepth 1 -maxdepth 1 ! -name results -exec rm -rf {} +
fi
