#!/usr/bin/env bash
# Makes the example animation: 12 frames of 320x180, a ball moving across a
# gradient. Usage: make_example_gif.sh OUTPUT.gif
set -euo pipefail
out=$1
frames=()
for i in $(seq 0 11); do
  x=$((20 + i * 25))
  frames+=( \( -size 320x180 gradient:navy-orange -fill white -draw "circle $x,90 $((x + 18)),90" \) )
done
convert "${frames[@]}" -set delay 8 -loop 0 "$out"
