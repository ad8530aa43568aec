#!/usr/bin/env bash
# Tests of cmake/embed_studio.cmake, the step that builds the studio page
# into reelpack: it writes the screen's sizes in where the page names them,
# names the page's script and style sheet in its policy by their hashes,
# keeps that policy for the header (with frame-ancestors, which a meta
# element cannot carry), and refuses a page that spells out one of the
# screen's sizes, names a value that the build does not know, or holds a
# character that is no ASCII, or a format header that no longer states a
# size; a page with CR LF line ends gives the same output. Each case runs
# the step on a changed copy of the page (or of image_format.h) in a
# scratch folder (tests/scripts/embed_test_lib.sh holds what the two
# steps' tests share).
#
#   tests/scripts/embed_studio_test.sh CMAKE
#
# Prints one line per failed check and ends with "embed-studio: N passed,
# N failed"; the exit status is 1 when any failed.
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CMAKE=${1:-cmake}
PAGE=$REPO/src/studio/studio.html
FORMAT=$REPO/src/image/image_format.h
STEP=$REPO/cmake/embed_studio.cmake
SUITE=embed-studio
. "$REPO/tests/scripts/embed_test_lib.sh"

# embed PAGE [FORMAT]: runs the step on PAGE and FORMAT, image_format.h
# unless given (see run_step).
embed() {
    run_step -DPAGE="$1" -DFORMAT="${2:-$FORMAT}"
}

# The base64 of the SHA-256 of the text between the first OPEN and the
# next CLOSE of the page that the output holds (its pieces joined), as the
# policy must name it.
hash_of() {
    python3 - "$1" "$2" "$3" <<'PY'
import base64, hashlib, re, sys
source = open(sys.argv[1]).read()
pieces = source[source.index("studio_page_pieces[] = {"):source.index("studio_page_piece_count")]
text = "".join(re.findall(r'R"reelpage\((.*?)\)reelpage"', pieces, re.S))
start = text.index(sys.argv[2]) + len(sys.argv[2])
body = text[start:text.index(sys.argv[3], start)]
print(base64.b64encode(hashlib.sha256(body.encode()).digest()).decode())
PY
}

# The page as it stands: the sizes written in, the hashes those of its
# script and style sheet, the header's policy that of the meta element
# with frame-ancestors.
if ! embed "$PAGE"; then
    fail "the page as it stands: $(cat "$scratch/log")"
elif grep -qE 'REELPACK-(SCREEN|FULL|STRIP|PIXEL|SCRIPT|STYLE)' "$scratch/out.cpp"; then
    fail "the page as it stands: a name is left in the output"
elif ! grep -qF 'static_assert(reelpack::screen_width == 960);' "$scratch/out.cpp" ||
     ! grep -qF '<canvas id="preview" width="960" height="544">' "$scratch/out.cpp" ||
     ! grep -qF 'const stripHeight = 128;' "$scratch/out.cpp"; then
    fail "the page as it stands: the values are not written in"
else
    script=$(hash_of "$scratch/out.cpp" "<script>" "</script>")
    style=$(hash_of "$scratch/out.cpp" "<style>" "</style>")
    meta=$(grep -o 'http-equiv="Content-Security-Policy" content="[^"]*"' "$scratch/out.cpp" | sed 's/.*content="//; s/"$//')
    header=$(grep -o 'studio_page_policy = R"reelpage(.*)reelpage"' "$scratch/out.cpp" |
             sed 's/^studio_page_policy = R"reelpage(//; s/)reelpage"$//')
    case "$meta" in
        *"script-src 'sha256-$script'; style-src 'sha256-$style';"*) passed=$((passed + 1)) ;;
        *) fail "the page's policy does not name its script ($script) and style ($style): $meta" ;;
    esac
    if [ "$header" = "$meta; frame-ancestors 'none'" ]; then
        passed=$((passed + 1))
    else
        fail "the header's policy \"$header\" is not the page's \"$meta\" with frame-ancestors 'none'"
    fi
    if grep -qF 'const std::size_t studio_script_piece_count = 0;' "$scratch/out.cpp"; then
        passed=$((passed + 1))
    else
        fail "the output holds a script of its own though there is no studio.js"
    fi
fi

# A page that spells out a screen size, at each of the sizes.
for literal in 960 544 128 2088960 491520; do
    sed "s#<title>reelpack studio</title>#<title>reelpack studio ($literal)</title>#" "$PAGE" >"$scratch/literal.html"
    refused "a page with $literal" "$scratch/literal.html" "holds the number $literal"
done
sed 's#const pixelBytes = REELPACK-PIXEL-BYTES;#const pixelBytes = REELPACK-PIXEL-SIZE;#' "$PAGE" >"$scratch/unknown.html"
refused "an unknown name" "$scratch/unknown.html" "unknown names REELPACK-PIXEL-SIZE"
sed 's#<title>reelpack studio</title>#<title>reelpack studio \xc3\xa9</title>#' "$PAGE" >"$scratch/utf8.html"
refused "a page with a character that is no ASCII" "$scratch/utf8.html" "only ASCII is allowed"
sed "s#script-src 'sha256-REELPACK-SCRIPT-HASH'; ##" "$PAGE" >"$scratch/nohash.html"
refused "a policy without the script's hash" "$scratch/nohash.html" "the policy has no REELPACK-SCRIPT-HASH"

# A format header that no longer states a value as the step reads it.
sed 's#^inline constexpr std::uint32_t strip_height = 128;#inline constexpr auto strip_height = 128u;#' \
    "$FORMAT" >"$scratch/format.h"
refused "a header without strip_height" "$PAGE" "$scratch/format.h" \
    "strip_height = <digits>;\" for the studio page"

same_as_lf "a page with CR LF line ends" "$PAGE"

summary
