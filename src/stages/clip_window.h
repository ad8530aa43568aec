// The part of a clip that the run decodes (the window of -start and
// -duration), and what it makes: how many frames, and how many bytes each
// raw frame takes. The free-space check before the decode, the progress
// line during it and the fuzz target all reckon by these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run/run_settings.h"
#include "sources/clip_report.h"

namespace reelpack {

// The seconds of a clip that lasts clip_seconds that the window of -start
// and -duration takes: none when -start lies past the end.
double window_seconds(double clip_seconds, const run_settings& settings);

// The length of the part of the clip that the run decodes, when the clip's
// duration is known.
std::optional<double> window_length(const run_settings& settings, const clip_facts& facts);

// About how many frames the run will decode from the clip, by its frame
// count, or its duration times its rate (or -fps=N), within the window of
// -start and -duration; nothing when the clip does not tell.
std::optional<std::uint64_t> estimated_frames(const clip_facts& facts, const run_settings& settings);

// True when estimated_frames gives the count that the container states,
// not one worked out from its length and rate.
bool frames_are_stated(const clip_facts& facts, const run_settings& settings);

// The bytes of one raw frame that the run writes from the clip: at the
// clip's own size, or the screen's or the strip's.
std::uint64_t clip_frame_bytes(const run_settings& settings, const clip_facts& facts);

// Seconds with one decimal, as the messages give them.
std::string seconds_text(double seconds);

// The hint of every refusal for want of room.
std::string fewer_frames_hint(const run_settings& settings);

}  // namespace reelpack
