#!/usr/bin/env bash
# Tests of scripts/windows.sh itself: a source that does not compile fails
# every entry point that builds (project, test, all), no binary of an
# earlier build is ever tested or packed, and two runs in one build folder
# never overlap.
#
# The script runs on a copy in a scratch tree with every tool step's result
# already in place (so each of them is cached), and with stand-ins first on
# PATH for the programs of the steps that build and test: cmake "builds"
# src/main.cpp into .exe files that hold a digest of it, and fails as a
# compiler would when the source is broken, leaving the earlier .exe files
# where they are; wine and the end-to-end suite write the digest of what
# they were given into a trace. Only the self-test is replaced by a shell
# function, for "all" (it compares the Windows programs' output with the
# Linux ones', which no stand-in can give).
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
export TRACE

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
make_tree() {
  local tree=$T/tree f
  mkdir -p "$tree/scripts" "$tree/src" "$tree/tests/windows" "$T/bin"
  cp "$REPO/scripts/windows.sh" "$tree/scripts/"
  cp "$REPO/README.md" "$REPO/LICENSE" "$tree/"
  printf 'int main() { return 0; }\n' >"$tree/src/main.cpp"
  # The fakes' sources, older than the fakes built from them.
  for f in fake_program.c test_driver.c; do
    printf '/* %s */\n' "$f" >"$tree/tests/windows/$f"
    touch -d '2000-01-01' "$tree/tests/windows/$f"
  done
  # Every tool step's result, so that each one is cached.
  mkdir -p "$WIN/apt" "$WIN/tools/gzip" "$WIN/tools/imagemagick" "$WIN/deps/lib" "$WIN/deps/include" \
    "$WIN/wine" "$WIN/fakes"
  for f in apt/updated tools/gzip/gzip.exe tools/imagemagick/convert.exe tools/imagemagick/colors.xml \
    deps/lib/libgif.a deps/include/gif_lib.h deps/lib/libgtest.a wine/system.reg fakes/fake_program.exe \
    fakes/test_driver.exe fakes/convert.exe fakes/gzip.exe fakes/magick.exe; do
    printf 'made earlier\n' >"$WIN/$f"
  done

  # The end-to-end suite: records the reelpack.exe it was given.
  cat >"$tree/tests/windows/e2e.sh" <<'EOF'
#!/usr/bin/env bash
echo "e2e tested: $(cat "$1/reelpack.exe")" >>"$TRACE"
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
  for f in reelpack.exe reelinspect.exe tests/reelpack_unit_tests.exe; do echo "built from $digest" >"$dir/$f"; done
else
  [ "$1" = -S ] && [ "$3" = -B ] || { echo "cmake stand-in: unexpected arguments: $*" >&2; exit 1; }
  mkdir -p "$4" && echo "$2" >"$4/source-dir"
fi'
  stub x86_64-w64-mingw32-objdump '[ "$1" = -p ] && [ -f "$2" ] || exit 1; printf "\tDLL Name: KERNEL32.dll\n"'
  stub wine 'echo "wine ran $(basename "$1"): $(cat "$1")" >>"$TRACE"'
  stub wineserver 'exit 0'
  # zip -q -X ZIP FILE...: each file's name and bytes; unzip -l ZIP: them.
  stub zip '[ "$1" = -q ] && [ "$2" = -X ] || exit 1; out=$3; shift 3
for f in "$@"; do printf "%s: " "$f"; head -n 1 "$f"; done >"$out"'
  stub unzip '[ "$1" = -l ] && cat "$2"'
}

digest_of_source() { echo "built from $(sha256sum <"$T/tree/src/main.cpp" | cut -c1-16)"; }

# run_entry ENTRY: runs scripts/windows.sh ENTRY in the scratch tree, with
# its output in $OUT, its status in $STATUS and the trace in $RAN. "all"
# runs through windows_main with the self-test replaced; the others run the
# script file itself.
run_entry() {
  rm -f "$TRACE"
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
}

# What the zip holds, "" when there is none.
zip_holds() { cat "$WIN/reelpack-windows-x64.zip" 2>/dev/null; }

# --- the cases --------------------------------------------------------------
test_entry_points() {
  make_tree
  local built entry
  built=$(digest_of_source)

  current="all, a source that compiles"
  run_entry all
  expect_eq "status" 0 "$STATUS"
  expect_contains "tool steps cached" "fakes     cached" "$OUT"
  expect_eq "what ran" "selftest ran
wine ran reelpack_unit_tests.exe: $built
e2e tested: $built" "$RAN"
  expect_contains "zip" "reelpack.exe: $built" "$(zip_holds)"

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
    expect_lacks "a later step" "zip       done" "$OUT"
    expect_eq "what ran" "$([ "$entry" = all ] && echo 'selftest ran')" "$RAN"
    expect_eq "the earlier build's files" "" "$(cd "$WIN/project" && ls reelpack.exe reelinspect.exe tests/*.exe 2>/dev/null)"
    expect_eq "zip" "" "$(zip_holds)"
  done

  # Mended, with other bytes: what runs and what is packed is the new build.
  printf 'int main() { return 1 - 1; }\n' >"$T/tree/src/main.cpp"
  built=$(digest_of_source)
  current="test, the source mended"
  run_entry test
  expect_eq "status" 0 "$STATUS"
  expect_eq "what ran" "wine ran reelpack_unit_tests.exe: $built
e2e tested: $built" "$RAN"
  expect_contains "zip" "reelpack.exe: $built" "$(zip_holds)"
  expect_contains "zip" "reelinspect.exe: $built" "$(zip_holds)"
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
  printf '#!/usr/bin/env bash\necho "E: no sources" >&2\nexit 100\n' >"$T/bin/apt-get"
  chmod +x "$T/bin/apt-get"
  local entry
  for entry in tools project all; do
    current="$entry, a tool step that fails"
    run_entry "$entry"
    expect_eq "status" 1 "$STATUS"
    expect_contains "the failed step" "gzip      FAILED" "$OUT"
    expect_lacks "a later step" "giflib" "$OUT"
    expect_eq "what ran" "" "$RAN"
  done
  current="usage"
  run_entry nonsense
  expect_eq "status" 2 "$STATUS"
  expect_eq "message" "usage: scripts/windows.sh [all|tools|selftest|project|test]" "$OUT"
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

test_entry_points
test_one_run_at_a_time
test_failing_tool_step
test_step_in_a_condition
echo "windows-script: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
