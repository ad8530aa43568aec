// A file dropped on reelpack.exe in Explorer (or a double-click, which
// brings no file): the command line that packs it. Explorer starts the
// program with the dropped files' full names as its only words, in a
// console of its own that closes when the program ends.
#pragma once

#include <string>
#include <vector>

namespace reelpack {

// What a dropped file holds, told by its first bytes, never by its name.
enum class dropped_kind {
    gif,    // a GIF, animated or not, or an animated WebP: ImageMagick reads it whole
    clip,   // a video: MP4/MOV, Matroska/WebM, AVI, Ogg, FLV, ASF, MPEG-TS, animated PNG
    still,  // a still picture: PNG, JPEG, WebP, TIFF, BMP, HEIF/AVIF, and the like
    other,  // none of them: refused before any program starts
};

dropped_kind dropped_file_kind(const std::string& name);

struct dropped_run {
    bool dropped = false;            // the words are a drop; else they run as they are
    std::string refusal;             // when not empty: why nothing is packed
    std::string folder;              // the folder to run in (with its separator); empty: here
    std::vector<std::string> words;  // the command line after the program name
    std::string image;               // where the image is written
};

// The run for words (the command line without the program's name) in a
// console made for reelpack alone. One word naming an existing file packs
// it in its own folder, fitted to the screen: a GIF with -sg, any other
// picture as a one-frame series with -sp. Several full names of existing
// files are refused: one image holds one animation. Anything else (a
// double-click brings no word at all) runs as it is.
dropped_run run_for_drop(const std::vector<std::string>& words);

}  // namespace reelpack
