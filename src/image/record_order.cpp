#include "image/record_order.h"

namespace reelpack {

std::vector<std::int32_t> record_order(const run_settings& settings, std::int32_t frames) {
    std::vector<std::int32_t> order;
    if (frames <= 0) return order;
    for (std::int32_t i = 0; i < frames; ++i) order.push_back(settings.reverse ? frames - 1 - i : i);
    if (settings.boomerang) {
        // Back from the one before the last; a looping image stops before
        // the first, which the loop shows next.
        const std::int32_t stop = settings.loop ? 1 : 0;
        for (std::int32_t i = frames - 2; i >= stop; --i) order.push_back(order[static_cast<std::size_t>(i)]);
    }
    if (settings.hold > 0) order.insert(order.end(), static_cast<std::size_t>(settings.hold), order.back());
    return order;
}

}  // namespace reelpack
