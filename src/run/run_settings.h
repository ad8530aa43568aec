// The record that the command line yields and every stage reads. It is the
// plain record of the command line: no stage changes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reelpack {

// What the source is.
enum class input_kind {
    raw_frames,    // "-r": raw frames, packed as they are
    still_images,  // "-p", "-sp", "-lp": a numbered series of still images
    gif,           // "-g", "-sg", "-lg": one animated GIF
    video,         // "-v", "-sv", "-lv": one video clip, which ffmpeg decodes
};

// The size that conversion gives the frames of images.
enum class frame_sizing {
    own,     // "-p", "-g", "-v": the source's own size
    screen,  // "-sp", "-sg", "-sv": forced to 960x544
    strip,   // "-lp", "-lg", "-lv": forced to 960x128
};

// How conversion brings a picture of another shape to the screen's size.
enum class fitting {
    stretch,  // the forced size: the picture is stretched or squeezed
    fit,      // "-fit": the whole picture, its aspect kept, padded with black
    crop,     // "-crop": the screen filled, its aspect kept, what sticks out cut, centred
};

struct run_settings {
    input_kind input = input_kind::raw_frames;
    frame_sizing size = frame_sizing::own;
    // The GIF's name, or the frame name pattern of the series, as typed.
    std::string pattern;
    // The four playback flag bytes of the image header, each 0 or 1.
    std::uint8_t compress = 1;
    std::uint8_t loop = 1;
    std::uint8_t nopreload = 0;
    std::uint8_t slowmode = 0;
    // 1 ("-parallel"): conversion and compression run several frames'
    // children at once, at most one per online CPU. Not part of the image.
    std::uint8_t parallel = 0;
    // "-fit" or "-crop", whichever comes last; stretch without either.
    // Only a resizing input type ("-sp", "-lp", "-sg", "-lg", "-sv", "-lv")
    // uses it.
    fitting fit = fitting::stretch;
    // 1 ("-pixelart"): the resize takes the nearest source pixel instead
    // of blending neighbours, so pixel art keeps its hard edges and its
    // colours. Only a resizing input type uses it.
    std::uint8_t pixelart = 0;
    // "-fps=N" (1 to 60): N frames for each second of a GIF or a video; 0
    // without it (every frame of the source once).
    int fps = 0;
    // "-start=T" and "-duration=T": the part of a video that is used, each
    // as typed (seconds, or [HH:]MM:SS[.frac]) and in seconds; empty and 0
    // without the flag. Only a video uses them.
    std::string start;
    double start_seconds = 0;
    std::string duration;
    double duration_seconds = 0;
    // The order of the image's records. 1 ("-reverse"): the frames last to
    // first. 1 ("-boomerang"): the frames (reversed first, with -reverse)
    // forward, then back without repeating the ends, or back to the first
    // frame with -noloop. "-hold=N" (1 to 100000): the last record shown N
    // more times after that; 0 without it. Repeats are records written
    // again from the same frame file: nothing is converted or compressed
    // twice.
    std::uint8_t reverse = 0;
    std::uint8_t boomerang = 0;
    int hold = 0;
    // "-background=COLOUR": the colour that -fit and -crop lay the picture
    // over, as typed ("#RRGGBB" or a name that the converter and ffmpeg read
    // alike); empty without it, where stills and GIFs are laid over black
    // and a clip's transparent pixels stay as they are. Only -fit and -crop
    // use it.
    std::string background;
    // "-then=SOURCE", given once or more: the sources that follow the first
    // one, in order, each as typed (a pattern, as the first source is).
    // Each is packed as its content says (a GIF, a clip, a still, or with
    // %d a numbered series of stills), sized as the first source is, and
    // the image holds all of them one after another. Empty without it.
    std::vector<std::string> then_sources;
};

// True when the image's records are not simply the frames in their order.
inline bool reorders_records(const run_settings& settings) {
    return settings.reverse || settings.boomerang || settings.hold > 0;
}

// True when the frames are images that conversion turns into raw frames.
inline bool converted(const run_settings& settings) { return settings.input != input_kind::raw_frames; }

}  // namespace reelpack
