#include "cli/usage_texts.h"

namespace reelpack {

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

}  // namespace reelpack
