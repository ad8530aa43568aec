#include "sources/gif_timing.h"

#include <algorithm>

#include "console/quoted_text.h"

namespace reelpack {

int played_delay(const std::optional<int>& stored) {
    // Browsers play the shortest delays, which many GIFs store meaning "as
    // fast as possible", as a tenth of a second.
    if (!stored || *stored <= 1) return 10;
    return *stored;
}

std::optional<gif_delay_range> played_delays(const gif_reading& reading) {
    if (reading.delays.empty()) return std::nullopt;
    gif_delay_range range;
    range.frames = static_cast<std::int64_t>(reading.delays.size());
    range.shortest = range.longest = played_delay(reading.delays.front());
    for (const std::optional<int>& stored : reading.delays) {
        range.shortest = std::min(range.shortest, played_delay(stored));
        range.longest = std::max(range.longest, played_delay(stored));
    }
    return range;
}

std::optional<gif_delay_range> read_gif_delays(const std::string& name) {
    return played_delays(read_gif(name, gif_depth::records));
}

std::string uneven_delay_warning(const std::string& gif, const std::optional<gif_delay_range>& delays) {
    if (!delays || delays->shortest == delays->longest) return "";
    auto seconds = [](int hundredths) {
        std::string text = std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                           std::to_string(hundredths % 10);
        return text + " s";
    };
    return quoted(gif) + ": its frames are shown for different times, from " + seconds(delays->shortest) + " to " +
           seconds(delays->longest) +
           "; the image holds no frame times, so the console shows every frame for the same time";
}

std::optional<std::vector<int>> read_gif_frame_delays(const std::string& name) {
    const gif_reading reading = read_gif(name, gif_depth::records);
    if (reading.delays.empty()) return std::nullopt;
    std::vector<int> delays;
    delays.reserve(reading.delays.size());
    for (const std::optional<int>& stored : reading.delays) delays.push_back(played_delay(stored));
    return delays;
}

std::vector<std::int64_t> frames_at_rate(const std::vector<int>& delays, int fps) {
    std::vector<std::int64_t> first;
    first.reserve(delays.size() + 1);
    // In hundredths of a second, so that the times stay exact: GIF frame i
    // starts at start, and animation frame k at 100 k / fps; the first k
    // at or after the start is ceil(start * fps / 100).
    std::int64_t start = 0;
    auto first_at = [fps](std::int64_t hundredths) { return (hundredths * fps + 99) / 100; };
    for (int delay : delays) {
        first.push_back(first_at(start));
        start += played_delay(delay);
    }
    first.push_back(first_at(start));
    return first;
}

}  // namespace reelpack
