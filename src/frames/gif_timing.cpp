#include "frames/gif_timing.h"

#include <algorithm>

#include "console/messages.h"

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

}  // namespace reelpack
