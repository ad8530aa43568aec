# What the tests of the page-embedding steps (embed_player_test.sh,
# embed_studio_test.sh) share; sourced by them after they set
#   REPO   the source tree
#   CMAKE  the cmake to run
#   STEP   the step under test (cmake/embed_player.cmake, ...)
#   SUITE  the name the summary line starts with ("embed-player")
# and before they define embed ARGS..., which runs the step on the page
# (and header) that ARGS name by way of run_step.

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0

fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}

# run_step -DNAME=VALUE...: runs STEP with those definitions, output in
# $scratch/out.cpp and $scratch/log; its status is the step's.
run_step() {
    rm -f "$scratch/out.cpp"
    "$CMAKE" "$@" -DOUTPUT="$scratch/out.cpp" -P "$STEP" >"$scratch/log" 2>&1
}

# refused WHAT ARGS... TEXT: embed ARGS... fails, saying TEXT, and writes
# no output.
refused() {
    local what=$1 text=${!#}
    if embed "${@:2:$#-2}"; then
        fail "$what: the step succeeded"
    elif ! tr -s ' \n' ' ' <"$scratch/log" | grep -qF -- "$text"; then
        fail "$what: the step did not say \"$text\": $(cat "$scratch/log")"
    elif [ -e "$scratch/out.cpp" ]; then
        fail "$what: the step wrote its output"
    else
        passed=$((passed + 1))
    fi
}

# same_as_lf WHAT PAGE ARGS...: the page PAGE with CR LF line ends gives
# the output that PAGE gives (the browser reads CR LF as LF, and the hashes
# are of what it reads); ARGS follow the page in embed's arguments.
same_as_lf() {
    local what=$1 page=$2
    shift 2
    sed 's/$/\r/' "$page" >"$scratch/crlf.html"
    if ! embed "$page" "$@"; then
        fail "$what: the page as it stands: $(cat "$scratch/log")"
        return
    fi
    mv "$scratch/out.cpp" "$scratch/lf.cpp"
    if ! embed "$scratch/crlf.html" "$@"; then
        fail "$what: $(cat "$scratch/log")"
    elif ! cmp -s "$scratch/lf.cpp" "$scratch/out.cpp"; then
        fail "$what: the output differs from that of the page with LF line ends"
    else
        passed=$((passed + 1))
    fi
}

# summary: the last line, and the status (1 when any check failed).
summary() {
    echo "$SUITE: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
