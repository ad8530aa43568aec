// How long an animated GIF shows each of its frames, read in-process from
// the file's graphic control blocks (no program is started for it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sources/gif_reader.h"

namespace reelpack {

// The delays of a GIF's frames as browsers and viewers play them, in
// hundredths of a second: a stored delay of 0 or 1 plays as 10, and so does
// a frame with no graphic control block of its own (a block describes only
// the image that follows it, so the delay of the first frame does not carry
// over to the others).
struct gif_delay_range {
    std::int64_t frames = 0;
    int shortest = 0;
    int longest = 0;
};

// The delay that a frame with this stored delay plays for.
int played_delay(const std::optional<int>& stored);

// The range of the played delays of the frames read; nothing when no frame
// was read.
std::optional<gif_delay_range> played_delays(const gif_reading& reading);

// The range of the played delays of the frames of the GIF name, as far as
// it can be read (a damaged GIF gives the frames before the damage, as
// ImageMagick reads them); nothing when it is no GIF that holds a frame.
// Never throws for what the file holds.
std::optional<gif_delay_range> read_gif_delays(const std::string& name);

// The warning for a GIF whose frames have different delays, which the
// image, holding no frame times, cannot keep; empty when they are even.
std::string uneven_delay_warning(const std::string& gif, const std::optional<gif_delay_range>& delays);

// The delay of each frame of the GIF name as it plays (played_delay), in
// hundredths of a second, in order, as far as the GIF can be read; nothing
// when it is no GIF that holds a frame. Never throws for what the file
// holds.
std::optional<std::vector<int>> read_gif_frame_delays(const std::string& name);

// Where each GIF frame falls in an animation of fps frames a second that
// shows every GIF frame for its own delay (a delay of 0 or 1 hundredth
// counting as 10, as browsers show it): frame k of the animation is the GIF
// frame on screen at k / fps seconds. Element i is the first animation
// frame that shows GIF frame i, and the last element the number of
// animation frames; a GIF frame whose element equals the next one's is
// never on screen.
std::vector<std::int64_t> frames_at_rate(const std::vector<int>& delays, int fps);

}  // namespace reelpack
