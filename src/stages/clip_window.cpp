/*
 * Works out from a clip's facts and the run's settings how much of the clip is decoded. Both
 * window_length and estimated_frames cut the clip through window_seconds, so they agree on the
 * window. A missing duration, or a rate of zero where one is needed, gives nullopt rather than a
 * guess.
 */
#include "stages/clip_window.h"

#include <cmath>
#include <cstdio>

#include "stages/free_space_check.h"

namespace reelpack {

double window_seconds(double clip_seconds, const run_settings& settings) {
    double seconds = clip_seconds - settings.start_seconds;
    if (seconds < 0) seconds = 0;
    // The text tells whether -duration was given; it can only shorten what -start leaves.
    if (!settings.duration.empty() && settings.duration_seconds < seconds) seconds = settings.duration_seconds;
    return seconds;
}

std::optional<double> window_length(const run_settings& settings, const clip_facts& facts) {
    if (!facts.duration) return std::nullopt;
    return window_seconds(*facts.duration, settings);
}

bool frames_are_stated(const clip_facts& facts, const run_settings& settings) {
    // A window or -fps changes how many frames come out, so the container's count holds only
    // without them.
    return facts.frames && settings.start.empty() && settings.duration.empty() && settings.fps == 0;
}

std::optional<std::uint64_t> estimated_frames(const clip_facts& facts, const run_settings& settings) {
    if (frames_are_stated(facts, settings)) return static_cast<std::uint64_t>(*facts.frames);
    std::optional<double> length = facts.duration;
    // 120 frames at 30 a second stand for 4 seconds.
    if (!length && facts.frames && facts.rate > 0) length = static_cast<double>(*facts.frames) / facts.rate;
    if (!length) return std::nullopt;
    const double seconds = window_seconds(*length, settings);
    const double rate = settings.fps > 0 ? settings.fps : facts.rate;
    if (rate <= 0) return std::nullopt;
    // A part frame counts as one: 1.5 s at 25 is 37.5, so 38. The small subtraction keeps rounding
    // error from lifting a whole product by one, and an empty window still gives 0.
    return static_cast<std::uint64_t>(std::ceil(seconds * rate - 1e-9));
}

std::uint64_t clip_frame_bytes(const run_settings& settings, const clip_facts& facts) {
    return raw_frame_bytes(settings.size, static_cast<std::uint64_t>(facts.width),
                           static_cast<std::uint64_t>(facts.height));
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string fewer_frames_hint(const run_settings& settings) {
    std::string hint = "-fps=N, -start=T and -duration=T make fewer frames";
    if (settings.size == frame_sizing::own) hint += "; -sv and -lv make smaller ones";
    return hint;
}

}  // namespace reelpack
