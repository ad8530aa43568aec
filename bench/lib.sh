# shellcheck shell=bash disable=SC2154,SC2034
# Helpers shared by bench/run.sh and bench/gif.sh; sourced, not run.
# They expect $root (the source tree), $dir (the workload directory, made
# by the caller) and $results (where the timings go); build_tool sets $tool.

# claim_dir DIR SCRIPT: makes sure DIR is missing or one that a benchmark
# made, since it is emptied first; then empties it and marks it as ours.
claim_dir() {
  if [ -e "$1" ] && [ ! -e "$1/.reelpack-bench" ]; then
    echo "bench: $1 exists and was not made by $2; choose another --dir" >&2
    exit 2
  fi
  rm -rf "$1"
  mkdir -p "$1"
  : > "$1/.reelpack-bench"
}

# build_tool: a Release reelpack in build-bench/; sets $tool.
build_tool() {
  bash "$root/scripts/deps.sh" bench
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DREELPACK_TESTS=OFF >/dev/null
  cmake --build "$root/build-bench" -j "$(nproc)" --target reelpack >/dev/null
  tool=$root/build-bench/reelpack
}

# build_peak_probe: reelpack's own peak memory. A preloaded library that, in
# the reelpack process only, writes VmHWM (the peak resident set, what GNU
# time reports as %M) to $REELPACK_PEAK_FILE at exit, and keeps itself out
# of the children's environment.
build_peak_probe() {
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
}

# timed NAME CWD COMMAND...: runs COMMAND in CWD under GNU time and appends
# its wall time (microseconds), %M and, for reelpack, its own peak (kB) to
# the files of NAME in $results.
timed() {
  local name=$1 cwd=$2
  shift 2
  rm -f "$dir/peak.txt" "$cwd/boot_animation.img" "$cwd/baseline.img"
  cd "$cwd" || exit 1
  local start=$EPOCHREALTIME
  if ! LD_PRELOAD=$dir/peak_probe.so REELPACK_PEAK_FILE=$dir/peak.txt \
      /usr/bin/time -f %M -o "$dir/time.txt" "$@" >"$dir/out.txt" 2>"$dir/err.txt"; then
    echo "bench: $name failed:" >&2
    cat "$dir/err.txt" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  cd "$root" || exit 1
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
# check RATIO TARGET le|ge: "yes" when RATIO is at most (le) or at least
# (ge) TARGET.
check() { awk -v r="$1" -v t="$2" -v dir="$3" 'BEGIN { ok = (dir == "le") ? (r <= t) : (r >= t); print ok ? "yes" : "no" }'; }
# The speed-up that -parallel is asked for: 0.7 times the cores it can use.
speedup_target() { awk -v c="$1" -v f="$2" 'BEGIN { printf "%.2f", 0.7 * (c < f ? c : f) }'; }

# The report's line about the machine: its online CPUs (CORES), the
# processor and the kernel.
machine_line() {
  echo "machine: $1 online CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), $(uname -sr)"
}

# require_only_left DIR NAME: fails the benchmark when the runs left
# anything in DIR but the source NAME (every run must clean up after it).
require_only_left() {
  local left
  left=$(cd "$1" && ls -A)
  if [ "$left" != "$2" ]; then
    echo "bench: the runs left files beside $2:" "$left" >&2
    exit 1
  fi
}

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
