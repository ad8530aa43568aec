#include "stages/written_names.h"

#include <optional>

#include "names/names_to_write.h"
#include "names/working_names.h"
#include "sources/gif_timing.h"

namespace reelpack {

namespace {

const std::string compressed_raw_suffix = std::string(raw_frame_suffix) + compressed_suffix;

// The number of raw frames that a GIF run makes: one for each frame of the
// GIF, or at -fps one for each frame of the animation. Nothing when giflib
// cannot read the source (another animation that ImageMagick reads whole).
// A damaged GIF may split into more frames than giflib reads; the frames
// after those are still checked where they are written.
std::optional<std::uint64_t> gif_run_frames(const run_settings& settings, const std::string& gif) {
    const auto delays = read_gif_frame_delays(gif);
    if (!delays) return std::nullopt;
    if (settings.fps <= 0) return delays->size();
    return static_cast<std::uint64_t>(frames_at_rate(*delays, settings.fps).back());
}

void append(std::vector<std::string>& to, const std::vector<std::string>& names) {
    to.insert(to.end(), names.begin(), names.end());
}

}  // namespace

written_names names_the_run_writes(const run_settings& settings, const frame_pattern& source,
                                   std::int32_t series_frames) {
    written_names names;
    if (!converted(settings)) {
        // A compressed raw run writes NAME.gz beside each of the user's
        // frames, which it only reads.
        if (settings.compress)
            for (std::int32_t n = 0; n < series_frames; ++n) names.compressed.push_back(source.name(n) + compressed_suffix);
        names.written = names.compressed;
        return names;
    }
    std::optional<std::uint64_t> frames;
    if (settings.input == input_kind::still_images) frames = static_cast<std::uint64_t>(series_frames < 0 ? 0 : series_frames);
    if (settings.input == input_kind::gif) {
        // The split writes frame.png and as many split frames as the GIF
        // holds.
        names.written.push_back(split_output_name);
        append(names.written, numbered_entries(split_frame_prefix, split_frame_suffix));
        frames = gif_run_frames(settings, source.name(0));
    }
    append(names.written, numbered_entries(raw_frame_prefix, raw_frame_suffix, frames));
    if (settings.compress) {
        names.compressed = numbered_entries(raw_frame_prefix, compressed_raw_suffix, frames);
        append(names.written, names.compressed);
    }
    return names;
}

}  // namespace reelpack
