#!/usr/bin/env bash
# Benchmarks reelpack's GIF run, "reelpack -sg anim.gif", on an animated GIF
# whose frames each carry their own (local) colour table, against two plain
# shell scripts, alternating every case with its baseline in one run:
#   same commands  the commands that reelpack runs, in its order, with its
#                  removals: one convert that coalesces the GIF and writes
#                  frame-0.png, frame-1.png, ... on black; per frame
#                  "convert frame-N.png -resize 960x544! -depth 8
#                  frame_N.rgba" and the removal of frame-N.png; per frame
#                  "touch -r anim.gif frame_N.rgba" (reelpack gives the raw
#                  frame the GIF's time itself), "gzip -9 -k frame_N.rgba"
#                  and its removal; cat of the .gz files.
#                  Target: sequential "reelpack -sg" at most 1.02x of it.
#   two runs       what one would write by hand with two convert runs:
#                  coalesce into temp.gif, split it into frame-N.png, remove
#                  temp.gif, then the same conversion without -depth 8, the
#                  same compression and cat.
#                  Target, with 8 cores or more: "reelpack -sg -parallel" at
#                  most 0.25x of it.
# It also times the extraction alone both ways (-parallel leaves it
# sequential; --quick skips this) and reports the -parallel speed-up over
# the sequential run.
#
# Before timing, it runs reelpack once on a 3-frame GIF with logging
# stand-ins for convert and gzip first on PATH, and both scripts the same
# way, and reports which script's commands the built reelpack runs and
# whether its records are byte-identical to that script's .gz files. It
# measures either way; the image-size check compares reelpack's image with
# the script that it matches.
#
# Usage: bash bench/gif.sh [--reps N] [--frames N] [--quick] [--dir DIR]
#                          [--tool PATH] [--keep]
#   --reps N    runs of each command (default 5, about 10 minutes on 15 cores)
#   --quick     3 runs of each command and no timing of the extraction alone
#               (about 5 minutes on 15 cores)
#   --frames N  frames of the GIF (default 64; the targets are set for 60
#               frames or more)
#   --dir DIR   where the workload lives (default $TMPDIR/reelpack-bench-gif,
#               about 150 MB); it must not exist or be one that an earlier
#               run made
#   --tool PATH the reelpack to measure (default: build a Release one in
#               build-bench/)
#   --keep      keep the workload afterwards
# The report and raw timings are left in DIR/results.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=bench/lib.sh
source bench/lib.sh

reps=5
frames=64
dir=${TMPDIR:-/tmp}/reelpack-bench-gif
tool=
keep=0
extraction=1
while [ $# -gt 0 ]; do
  case $1 in
    --reps) reps=$2; shift 2 ;;
    --quick) reps=3; extraction=0; shift ;;
    --frames) frames=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$reps" "$frames"; do
  case $n in ''|*[!0-9]*|0) echo "bench: counts must be positive numbers" >&2; exit 2 ;; esac
done
if [ "$frames" -lt 2 ]; then echo "bench: the GIF needs at least 2 frames" >&2; exit 2; fi

if [ -n "$tool" ]; then
  if [ ! -f "$tool" ] || [ ! -x "$tool" ]; then echo "bench: $tool is not an executable" >&2; exit 2; fi
  tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
fi
claim_dir "$dir" bench/gif.sh
dir=$(cd "$dir" && pwd)
[ -n "$tool" ] || build_tool
cores=$(getconf _NPROCESSORS_ONLN)
results=$dir/results
mkdir -p "$results"
build_peak_probe

# ---------------------------------------------------------------- workload
# make_gif N FILE: N frames of 480x270, plasma and gradients between
# different colours, swirled, each reduced to its own number of colours, so
# that every frame has a palette of its own and the GIF writer gives each
# frame after the first a local colour table.
make_gif() {
  local n=$1 i a b source
  local colours=(red orange yellow green cyan blue navy purple magenta pink brown gold teal olive maroon white)
  local args=()
  for i in $(seq 0 $((n - 1))); do
    a=${colours[$((i % 16))]}
    b=${colours[$(((i * 7 + 5) % 16))]}
    if [ $((i % 2)) = 0 ]; then source="plasma:$a-$b"; else source="gradient:$a-$b"; fi
    args+=( \( -size 480x270 -seed "$i" "$source" -swirl $((i * 11 % 360)) -colors $((96 + (i * 37) % 160)) \) )
  done
  convert "${args[@]}" -set delay 4 -loop 0 "$2"
}

# Counts a GIF's images and those with a local colour table, from the
# image descriptors' flags.
cat > "$dir/colour_tables.cpp" <<'EOF'
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> d{std::istreambuf_iterator<char>(in), {}};
    auto fail = [] { std::fprintf(stderr, "not a GIF this counter can read\n"); return 1; };
    if (d.size() < 13) return fail();
    std::size_t p = 13;
    if (d[10] & 0x80) p += 3u * (2u << (d[10] & 7));
    auto skip_blocks = [&] {
        while (p < d.size() && d[p] != 0) p += d[p] + 1u;
        ++p;
    };
    int images = 0, local = 0;
    while (p < d.size() && d[p] != 0x3B) {
        if (d[p] == 0x21) {
            p += 2;
            skip_blocks();
        } else if (d[p] == 0x2C && p + 10 < d.size()) {
            unsigned flags = d[p + 9];
            ++images;
            p += 10;
            if (flags & 0x80) {
                ++local;
                p += 3u * (2u << (flags & 7));
            }
            ++p;
            skip_blocks();
        } else {
            return fail();
        }
    }
    if (p >= d.size()) return fail();
    std::printf("%d %d\n", images, local);
}
EOF
g++ -O2 -o "$dir/colour_tables" "$dir/colour_tables.cpp"

echo "== making a GIF of $frames frames in $dir (ImageMagick $(convert -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p'))"
mkdir -p "$dir/gif"
make_gif "$frames" "$dir/gif/anim.gif"
counts=$("$dir/colour_tables" "$dir/gif/anim.gif")
read -r gif_images gif_local <<< "$counts"
if [ "$gif_images" -ne "$frames" ] || [ "$gif_local" -lt $((frames - 1)) ]; then
  echo "bench: the GIF has $gif_images images, $gif_local with a local colour table" >&2
  exit 1
fi
gif_size=$(stat -c %s "$dir/gif/anim.gif")

# The scripts. same_commands_script N GIF and two_run_script N GIF write
# straight-line scripts for a GIF of N frames; cat packs the records.
packing() {
  printf 'cat'; for i in $(seq 0 $(($1 - 1))); do printf ' frame_%d.rgba.gz' "$i"; done; echo ' > baseline.img'
  printf 'rm -f'; for i in $(seq 0 $(($1 - 1))); do printf ' frame_%d.rgba.gz' "$i"; done; echo
}
same_commands_script() {
  echo "convert $2 -coalesce -background black -alpha background frame.png"
  for i in $(seq 0 $(($1 - 1))); do
    echo "convert frame-$i.png -resize '960x544!' -depth 8 frame_$i.rgba"
    echo "rm -f frame-$i.png"
  done
  for i in $(seq 0 $(($1 - 1))); do
    echo "touch -r $2 frame_$i.rgba"
    echo "gzip -9 -k frame_$i.rgba"
    echo "rm -f frame_$i.rgba"
  done
  packing "$1"
}
two_run_script() {
  echo "convert $2 -coalesce temp.gif"
  echo 'convert temp.gif frame.png'
  echo 'rm -f temp.gif'
  for i in $(seq 0 $(($1 - 1))); do
    echo "convert frame-$i.png -resize '960x544!' frame_$i.rgba"
    echo "rm -f frame-$i.png"
  done
  for i in $(seq 0 $(($1 - 1))); do
    echo "gzip -9 -k frame_$i.rgba"
    echo "rm -f frame_$i.rgba"
  done
  packing "$1"
}
same_commands_script "$frames" anim.gif > "$dir/same_commands.sh"
two_run_script "$frames" anim.gif > "$dir/two_run.sh"

# ---------------------------------------------------------------- what the build runs
# Logging stand-ins for convert and gzip write each argument list to
# $BENCH_LOG and run the real program.
probe=$dir/probe
mkdir -p "$probe/bin"
for program in convert gzip; do
  real=$(command -v "$program")
  cat > "$probe/bin/$program" <<EOF
#!/bin/sh
{ printf '%s' $program; for a in "\$@"; do printf ' %s' "\$a"; done; echo; } >> "\$BENCH_LOG"
exec $(printf '%q' "$real") "\$@"
EOF
  chmod +x "$probe/bin/$program"
done
make_gif 3 "$probe/anim.gif"
touch -d @1000000000 "$probe/anim.gif"
same_commands_script 3 anim.gif > "$probe/same_commands.sh"
two_run_script 3 anim.gif > "$probe/two_run.sh"
for run in tool same two; do
  mkdir -p "$probe/$run"
  cp -p "$probe/anim.gif" "$probe/$run/"
done
(cd "$probe/tool" && BENCH_LOG=$probe/tool.log PATH=$probe/bin:$PATH "$tool" -sg anim.gif > "$probe/tool.out" 2>&1) ||
  { echo "bench: reelpack -sg failed on a 3-frame GIF:" >&2; cat "$probe/tool.out" >&2; exit 1; }
(cd "$probe/same" && BENCH_LOG=$probe/same.log PATH=$probe/bin:$PATH sh ../same_commands.sh)
(cd "$probe/two" && BENCH_LOG=$probe/two.log PATH=$probe/bin:$PATH sh ../two_run.sh)
# The records of reelpack's image, one after another, without the header
# and the lengths: what cat of the script's .gz files gives.
records() {
  local image=$1 offset=8 size length
  size=$(stat -c %s "$image")
  while [ "$offset" -lt "$size" ]; do
    length=$(od -An -tu4 -j "$offset" -N 4 "$image" | tr -d ' ')
    dd if="$image" bs=64K iflag=skip_bytes,count_bytes skip=$((offset + 4)) count="$length" status=none
    offset=$((offset + 4 + length))
  done
}
records "$probe/tool/boot_animation.img" > "$probe/tool.records"
# gzip keeps the raw frame's modification time in bytes 4 to 7 of its header.
first_time=$(od -An -tu4 -j 16 -N 4 "$probe/tool/boot_animation.img" | tr -d ' ')
if [ "$first_time" = 1000000000 ]; then build_time="yes"; else build_time="no"; fi
if cmp -s "$probe/tool.log" "$probe/same.log"; then
  build_runs="the one-run extraction: its convert and gzip commands are the same-commands script's"
  matching=same; matching_script=same_commands.sh
elif cmp -s "$probe/tool.log" "$probe/two.log"; then
  build_runs="the two-run extraction (before the one-run change): its convert and gzip commands are the two-run script's"
  matching=two; matching_script=two_run.sh
else
  cp "$probe/tool.log" "$probe/same.log" "$probe/two.log" "$results/"
  build_runs="neither script's commands; see tool.log against same.log and two.log in $results"
  matching=; matching_script=
fi
if [ -n "$matching" ]; then
  if cmp -s "$probe/tool.records" "$probe/$matching/baseline.img"; then
    build_records="byte-identical to that script's .gz files"
  else
    build_records="not byte-identical to that script's .gz files"
    [ "$build_time" = yes ] || build_records+=" (gzip stores each raw frame's own time)"
  fi
fi
echo "== the built reelpack runs $build_runs"

# ---------------------------------------------------------------- measuring
define gif_same "$dir/gif" sh "$dir/same_commands.sh"
define gif_tool "$dir/gif" "$tool" -sg anim.gif
define gif_two_run "$dir/gif" sh "$dir/two_run.sh"
define gif_parallel "$dir/gif" "$tool" -sg anim.gif -parallel
# The extraction alone, both ways; -parallel leaves it sequential.
define extract_two "$dir/gif" sh -c 'convert anim.gif -coalesce temp.gif && convert temp.gif frame.png && rm -f temp.gif frame-*.png'
define extract_one "$dir/gif" sh -c 'convert anim.gif -coalesce -background black -alpha background frame.png && rm -f frame-*.png'
cases=(gif_same gif_tool gif_two_run gif_parallel)
[ "$extraction" = 0 ] || cases+=(extract_two extract_one)

echo "== gif: $frames frames, -sg, against the scripts ($reps rounds)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_case "$reps" "${cases[@]}"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
require_only_left "$dir/gif" anim.gif

# ---------------------------------------------------------------- report
report=$results/report.txt
{
  echo "reelpack GIF benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  machine_line "$cores"
  echo "tools: $(convert -version | sed -n '1s/^Version: //p'); $(gzip --version | head -n 1); $(g++ --version | head -n 1)"
  echo "workload: GIF of $frames frames, 480x270, $gif_local with a local colour table, $gif_size bytes; packed -sg to 960x544; rounds: $reps"
  [ "$frames" -ge 60 ] || echo "          (fewer than the 60 frames that the targets are set for)"
  echo "the built reelpack runs $build_runs"
  [ -z "$matching" ] || echo "  on a 3-frame GIF its records are $build_records"
  echo "  raw frames get the GIF's modification time before compression: $build_time"
  echo "load average before and after the timed cases: $load_before / $load_after"
  echo
  t_same=$(median "$results/gif_same.us"); t_tool=$(median "$results/gif_tool.us")
  t_two=$(median "$results/gif_two_run.us"); t_par=$(median "$results/gif_parallel.us")
  verdict() { [ "$(check "$1" "$2" le)" = yes ] && echo PASS || echo MISS; }
  printf '%-40s %10s %10s %8s %8s  %s\n' "case" "reelpack s" "script s" "ratio" "target" "result"
  r=$(ratio "$t_tool" "$t_same")
  printf '%-40s %10s %10s %8s %8s  %s\n' "(a) -sg / same commands" "$t_tool" "$t_same" "$r" 1.02 "$(verdict "$r" 1.02)"
  r=$(ratio "$t_par" "$t_two")
  if [ "$cores" -ge 8 ]; then result=$(verdict "$r" 0.25); else result="n/a (fewer than 8 cores)"; fi
  printf '%-40s %10s %10s %8s %8s  %s\n' "(b) -sg -parallel / two-run commands" "$t_par" "$t_two" "$r" 0.25 "$result"
  printf '%-40s %10s %10s %8s\n' "    -sg / two-run commands" "$t_tool" "$t_two" "$(ratio "$t_tool" "$t_two")"
  echo
  want=$(speedup_target "$cores" "$frames")
  r=$(ratio "$t_tool" "$t_par")
  printf '%-40s %10s %10s %7sx %7sx  %s\n' "-sg -parallel speed-up over -sg" "$t_par" "$t_tool" "$r" "$want" \
    "$([ "$(check "$r" "$want" ge)" = yes ] && echo PASS || echo MISS)"
  if [ "$extraction" = 1 ]; then
    e_one=$(median "$results/extract_one.us"); e_two=$(median "$results/extract_two.us")
    echo "extraction alone: one run $e_one s, two runs $e_two s ($(ratio "$e_one" "$e_two")x)"
    # With the extraction sequential, the rest spread over the cores at best.
    bound() {
      awk -v s="$t_tool" -v e="$1" -v c="$cores" -v f="$frames" -v how="$2" \
        'BEGIN { n = c < f ? c : f; printf "with %s sequential, the best -parallel speed-up is %.2fx\n", how, s / (e + (s - e) / n) }'
    }
    case $matching in
      same) bound "$e_one" "its one-run extraction" ;;
      two) bound "$e_two" "its two-run extraction" ;;
    esac
  else
    echo "extraction alone: not timed (--quick)"
  fi
  echo
  printf '%-40s %14s %22s\n' "peak memory, largest of the runs" "reelpack own" "GNU time %M (+child)"
  for name in gif_tool gif_parallel gif_same gif_two_run; do
    own="-"
    [ -s "$results/$name.own" ] && own="$(mib "$(most "$results/$name.own")") MiB"
    printf '%-40s %14s %17s MiB\n' "$name" "$own" "$(mib "$(most "$results/$name.rss")")"
  done
  echo
  if [ -n "$matching" ]; then
    baseline=gif_same; [ "$matching" = two ] && baseline=gif_two_run
    echo "image sizes against $matching_script, whose commands the build runs (reelpack = script + 8 + 4 per frame):"
    for name in gif_tool gif_parallel; do
      a=$(cat "$results/$name.size"); b=$(cat "$results/$baseline.size")
      printf '  %-14s %12s  %-12s %12s  %s\n' "$name" "$a" "$baseline" "$b" \
        "$([ "$a" -eq $((b + 8 + 4 * frames)) ] && echo ok || echo MISMATCH)"
    done
    echo
  fi
  echo "raw timings (seconds, in the order they ran):"
  for name in "${cases[@]}"; do
    printf '  %-13s' "$name:"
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
