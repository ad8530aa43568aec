#!/usr/bin/env bash
# The vendored HTTP library is the header that Debian 12's source package
# cpp-httplib 0.11.4+ds-1+deb12u1 gives (its security patch applied): its
# sha256 is pinned here and in third_party/cpp-httplib/README.md, so that
# an edit to the header, or a different header, fails this test.
#
#   tests/scripts/vendored_httplib_test.sh
set -uo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HEADER=$REPO/third_party/cpp-httplib/httplib.h
PINNED=2bcaaeb62b3fee7beed69aa51e14f811f4d0bac3a0c1d6f0f095b02655d80a4e

failed=0
actual=$(sha256sum "$HEADER" | cut -d' ' -f1)
if [[ $actual != "$PINNED" ]]; then
    echo "httplib.h has sha256 $actual, not the pinned $PINNED"
    failed=1
fi
if ! grep -q "sha256 of httplib.h: $PINNED" "$REPO/third_party/cpp-httplib/README.md"; then
    echo "third_party/cpp-httplib/README.md does not name the pinned sha256"
    failed=1
fi
if ! grep -q '^#define CPPHTTPLIB_VERSION "0.11.4"$' "$HEADER"; then
    echo "httplib.h is not version 0.11.4"
    failed=1
fi
if [[ ! -s $REPO/third_party/cpp-httplib/LICENSE ]]; then
    echo "third_party/cpp-httplib/LICENSE is missing"
    failed=1
fi
((failed)) && exit 1
echo "vendored-httplib: the header is the pinned one"
