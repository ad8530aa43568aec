#!/usr/bin/env bash
# Builds reelpack and reelinspect, packs an animated GIF that it makes itself
# into boot_animation.img in a scratch directory under examples/out/, then
# checks that image with reelinspect and writes previews of it there, and a
# player page that plays it in a web browser. Then
# it packs a 4:3 animation with -fit, which keeps its shape, into
# examples/out/fit/ and writes its previews beside the first ones. Last it
# makes a short 4:3 clip with ffmpeg and packs it with -sv -fit -fps=25 into
# examples/out/video/. It ends by saying where the two tools are and how
# to run them on a GIF of your own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run

# A build of its own, so that the test build in build/ keeps its settings.
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DREELPACK_TESTS=OFF >/dev/null
cmake --build build-example -j "$(nproc)" --target reelpack reelinspect

out=examples/out
rm -rf "$out"
mkdir -p "$out"
# A 12-frame, 320x180 animation: a ball crossing a gradient. The image is
# forced to the 960x544 screen, so the resize shows.
bash examples/make_example_gif.sh "$out/anim.gif"
(cd "$out" && ../../build-example/reelpack -sg anim.gif)
echo
echo "image written: $(pwd)/$out/boot_animation.img ($(stat -c %s "$out/boot_animation.img") bytes)"
echo
# What the console will play: the report, then a contact sheet and an
# animated GIF to look at before the image is copied to the console.
(cd "$out" && ../../build-example/reelinspect boot_animation.img --preview preview.png)
(cd "$out" && ../../build-example/reelinspect boot_animation.img --preview preview.gif >/dev/null)
echo "previews written: $(pwd)/$out/preview.png and preview.gif"
# A page that plays the image in its true colours in any current browser,
# with the image inside it.
(cd "$out" && ../../build-example/reelinspect boot_animation.img --player player.html >/dev/null)
echo "player page written: $(pwd)/$out/player.html (open it in a web browser)"
echo

# A 4:3 animation, 320x240. Forced to the screen it would be stretched
# sideways; -fit keeps its shape and puts black bars beside it.
mkdir -p "$out/fit"
bash examples/make_example_gif.sh "$out/fit/anim-4x3.gif" 320x240
(cd "$out/fit" && ../../../build-example/reelpack -sg anim-4x3.gif -fit)
echo
(cd "$out/fit" && ../../../build-example/reelinspect boot_animation.img --preview ../preview-fit.png >/dev/null)
(cd "$out/fit" && ../../../build-example/reelinspect boot_animation.img --preview ../preview-fit.gif >/dev/null)
echo "image written: $(pwd)/$out/fit/boot_animation.img, from a 4:3 GIF with -fit"
echo "previews written: $(pwd)/$out/preview-fit.png and preview-fit.gif"

# A 2-second 4:3 clip at 30 frames a second, made by ffmpeg, packed at 25
# frames a second with its shape kept.
mkdir -p "$out/video"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30:duration=2 \
  -c:v libx264 -pix_fmt yuv420p "$out/video/clip.mp4"
(cd "$out/video" && ../../../build-example/reelpack -sv clip.mp4 -fit -fps=25)
echo
(cd "$out/video" && ../../../build-example/reelinspect boot_animation.img)
echo "image written: $(pwd)/$out/video/boot_animation.img, from a clip with -sv -fit -fps=25"

# The tools stay where the build put them; nothing is installed.
tools=$(pwd)/build-example
echo
echo "the tools: $tools/reelpack and $tools/reelinspect"
echo "to run them by name in this shell, and pack a GIF of your own:"
echo "  export PATH=\"$tools:\$PATH\""
echo "  reelpack -sg my.gif"
