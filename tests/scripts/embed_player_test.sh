#!/usr/bin/env bash
# Tests of cmake/embed_player.cmake, the step that builds the player page
# into reelinspect: it writes the image format's values in where the page
# names them, and refuses a page that spells out one of the screen's sizes
# itself or names a value that the build does not know, or a format header
# that no longer states a value the page needs; a page with CR LF line
# ends gives the same output. Each case runs the step on a changed copy of
# the page (or of image_format.h) in a scratch folder
# (tests/scripts/embed_test_lib.sh holds what the two steps' tests share).
#
#   tests/scripts/embed_player_test.sh CMAKE
#
# Prints one line per failed check and ends with "embed-player: N passed,
# N failed"; the exit status is 1 when any failed.
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CMAKE=${1:-cmake}
PAGE=$REPO/src/inspect/player/player.html
FORMAT=$REPO/src/image/image_format.h
STEP=$REPO/cmake/embed_player.cmake
SUITE=embed-player
. "$REPO/tests/scripts/embed_test_lib.sh"

# embed PAGE FORMAT: runs the step on PAGE and FORMAT (see run_step).
embed() {
    run_step -DINPUT="$1" -DFORMAT="$2"
}

# The page as it stands: every name written in, the values checked
# against the header's constants.
if ! embed "$PAGE" "$FORMAT"; then
    fail "the page as it stands: $(cat "$scratch/log")"
elif grep -qE 'REELINSPECT-(SCREEN|FULL|STRIP|PIXEL|HEADER|LAST|RECORD|SCRIPT|STYLE)' "$scratch/out.cpp"; then
    fail "the page as it stands: a name is left in the output"
elif ! grep -qF 'static_assert(reelpack::screen_width == 960);' "$scratch/out.cpp" ||
     ! grep -qF "const flagFields = [['loop', 4], ['compress', 5], ['nopreload', 6], ['slowmode', 7]];" \
         "$scratch/out.cpp" ||
     ! grep -qF '<canvas id="screen" width="960" height="544">' "$scratch/out.cpp"; then
    fail "the page as it stands: the values are not written in"
else
    passed=$((passed + 1))
fi

# A page that spells out a screen size, at each of the sizes.
for literal in 960 544 128 2088960 491520; do
    sed "s#<title>boot animation player</title>#<title>boot animation player ($literal)</title>#" "$PAGE" \
        >"$scratch/literal.html"
    refused "a page with $literal" "$scratch/literal.html" "$FORMAT" "holds the number $literal"
done
# A larger number that merely contains one is no size.
sed 's#<title>boot animation player</title>#<title>boot animation player 19600</title>#' "$PAGE" \
    >"$scratch/larger.html"
embed "$scratch/larger.html" "$FORMAT" || fail "a page with 19600 was refused: $(cat "$scratch/log")"
[ -e "$scratch/out.cpp" ] && passed=$((passed + 1))

sed 's#const headerSize = REELINSPECT-HEADER-SIZE;#const headerSize = REELINSPECT-HEADER-BYTES;#' "$PAGE" \
    >"$scratch/unknown.html"
refused "an unknown name" "$scratch/unknown.html" "$FORMAT" "unknown names REELINSPECT-HEADER-BYTES"

# A format header that no longer states a value as the step reads it.
sed 's#^inline constexpr std::uint32_t strip_height = 128;#inline constexpr auto strip_height = 128u;#' \
    "$FORMAT" >"$scratch/format.h"
refused "a header without strip_height" "$PAGE" "$scratch/format.h" \
    "strip_height = <digits>;\" for the player page"
sed 's#^inline constexpr header_flag header_flags\[\] = {#inline constexpr header_flag flag_table[] = {#' \
    "$FORMAT" >"$scratch/flags.h"
refused "a header without the flag table" "$PAGE" "$scratch/flags.h" "no table header_flags[]"

same_as_lf "a page with CR LF line ends" "$PAGE" "$FORMAT"

summary
