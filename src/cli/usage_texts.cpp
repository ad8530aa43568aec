/*
 * Holds the usage and help texts as C strings: two fixed literals, and a third that is put
 * together from the tables of command line words when the program starts. A new row in those
 * tables shows up in the third text by itself if it has a help string, whereas the two literals
 * have to be edited by hand.
 */
#include "cli/usage_texts.h"

#include <string>

#include "cli/command_line_words.h"

namespace reelpack {

// The "%d" in it is meant to be seen, so the text must be printed as plain data and not passed as
// a printf format.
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

// Close to the first text but not the same in brackets, indents and examples, so a change to one
// has to be made in the other too. It holds "%d" as well.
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

namespace {

// The words with a line of their own in the additions, from the table of
// the command line's words, in its order.
std::string more_words() {
    std::string text = " more intypes:\n";
    // A null help leaves the word out. The std::string comes first because two plain character
    // pointers cannot be added.
    for (const input_type_word& t : input_type_words())
        if (t.help) text += std::string("  ") + t.word + ": " + t.help + "\n";
    text += "\n more optional flags:\n";
    for (const flag_word& f : flag_words())
        if (f.help) text += std::string("  ") + f.word + ": " + f.help + "\n";
    // A value flag is shown in the form it is typed: the name "-fps" with the placeholder "N"
    // would start its line with "-fps=N: ".
    for (const value_flag_word& f : value_flag_words())
        if (f.help) text += std::string("  ") + f.name + "=" + f.placeholder + ": " + f.help + "\n";
    text +=
        "\n"
        "  ex3: reelpack -sv clip.mp4 -fit -fps=25 => resize the clip, keeping its shape, at 25 frames a second\n"
        "\n";
    return text;
}

}  // namespace

// Made once, before main runs; the rows it reads are constants.
const char* const more_words_text = [] {
    // It must be static: the pointer returned below refers to its characters, which would be gone
    // with a local string.
    static const std::string text = more_words();
    return text.c_str();
}();

}  // namespace reelpack
