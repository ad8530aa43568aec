/*
 * Defines the three usage texts as string constants; nothing is formatted or printed here.
 * Adjacent literals join into one string per text, so its line breaks are exactly the \n written.
 * The %d in the texts is meant for the reader, so they must go out as they stand, as print_text
 * does, and not as a printf format.
 */
#include "cli/usage_texts.h"

namespace reelpack {

// The header's extern declaration gives this constant external linkage; a const pointer at
// namespace scope would otherwise be private to this file, and other files could not link to it.
const char* const first_usage_text =
    "\n"
    "usage: reelpack -intype filename%d [optional flags]\n"
    " intypes:\n"
    "  -r: raw\n"
    "  -p: png/jpg/any supported static image format\n"
    "  -g: gif\n"
    " Note: you can add a \"s\" to resize to 960x544 or \"l\" to resize to 960x128.\n"
    "\n"
    " optional flags:\n"
    "  -noloop: show the animation one time\n"
    "  -nocompress: disable compression (slow, not recommended)\n"
    "  -nopreload: dont load to RAM first (directly read from the *.img)\n"
    "  -slowmode: make it slower, but stable (no artifacts)\n"
    "\n"
    "  ex1: reelpack -p frame_%d.png -noloop => add PNGs to the bootanimation starting from frame_0.png, set to run-once mode\n"
    "  ex2: reelpack -sg anim.gif => resize and convert the anim.gif GIF to the bootanimation, the animation will loop\n"
    "\n";

// Differs from the first text in spacing and wording, such as "-optional flags-" for the brackets
// and "until the console boots" in ex2, so the two cannot share one string.
const char* const second_usage_text =
    "\n"
    "usage: reelpack -intype filename%d -optional flags-\n"
    " intypes:\n"
    "  -r: raw\n"
    "  -p: png/jpg/any supported static image format\n"
    "  -g: gif\n"
    " Note: you can add a \"s\" to resize to 960x544 or \"l\" to resize to 960x128.\n"
    "optional flags:\n"
    " -noloop: show the animation one time\n"
    " -nocompress: disable compression (slow, not recommended)\n"
    " -nopreload: dont load to RAM first (directly read from the *.img)\n"
    " -slowmode: make it slower, but stable (no artifacts)\n"
    "\n"
    " ex1: reelpack -p frame_%d.png -noloop => add PNGs to the bootanimation starting from frame_0.png, set it to run-once mode\n"
    "  ex2: reelpack -sg anim.gif => resize and convert the anim.gif GIF to the bootanimation, the animation will loop until the console boots\n"
    "\n";

// Starts without a blank line because the first usage text, printed before it, ends with one; ex3
// goes on from that text's ex1 and ex2.
const char* const more_words_text =
    " more intypes:\n"
    "  -v: video clip (mp4/webm/mkv/mov/avi/any that ffmpeg reads), decoded by ffmpeg; -sv and -lv resize\n"
    "\n"
    " more optional flags:\n"
    "  -parallel: convert and compress several frames at once, one per CPU\n"
    "  -fit: keep the picture's shape when resizing, padded with black\n"
    "  -crop: keep the picture's shape when resizing, filling the screen and cutting what sticks out\n"
    "  -pixelart: resize to the nearest pixels, for sharp pixel art\n"
    "  -fps=N: N frames for each second of a GIF or video (1 to 60), each GIF frame for its own delay\n"
    "  -start=T: start the video at T (seconds such as 2.5, or [HH:]MM:SS[.frac])\n"
    "  -duration=T: use T of the video (seconds such as 2.5, or [HH:]MM:SS[.frac])\n"
    "\n"
    "  ex3: reelpack -sv clip.mp4 -fit -fps=25 => resize the clip, keeping its shape, at 25 frames a second\n"
    "\n";

}  // namespace reelpack
