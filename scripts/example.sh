#!/usr/bin/env bash
# Builds reelpack and packs an animated GIF that it makes itself into
# boot_animation.img, in a scratch directory under examples/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run

cmake -S . -B build -DREELPACK_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target reelpack

out=examples/out
rm -rf "$out"
mkdir -p "$out"
# A 12-frame, 320x180 animation: a ball crossing a gradient. The image is
# forced to the 960x544 screen, so the resize shows.
bash examples/make_example_gif.sh "$out/anim.gif"
(cd "$out" && ../../build/reelpack -sg anim.gif)
echo
echo "image written: $(pwd)/$out/boot_animation.img ($(stat -c %s "$out/boot_animation.img") bytes)"
