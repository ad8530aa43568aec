#!/usr/bin/env bash
# Makes an example animation: 12 frames, a ball moving across a gradient,
# 320x180 (16:9, near the screen's shape) unless a size is given, such as
# 320x240 for a 4:3 one. Usage: make_example_gif.sh OUTPUT.gif [WxH]
set -euo pipefail
out=$1
size=${2:-320x180}
w=${size%x*}
h=${size#*x}
frames=()
for i in $(seq 0 11); do
  x=$((20 + i * (w - 45) / 11))
  frames+=( \( -size "$size" gradient:navy-orange -fill white -draw "circle $x,$((h / 2)) $((x + 18)),$((h / 2))" \) )
done
convert "${frames[@]}" -set delay 8 -loop 0 "$out"
