/*
 * Runs record_order over a table of settings and compares the whole list it returns with one
 * written out by hand. Rows that combine settings pin down their sequence: the reversal first,
 * then the way back, then the hold on whatever index came last.
 */
#include "image/record_order.h"

#include <gtest/gtest.h>

namespace reelpack {
namespace {

TEST(RecordOrder, ReverseBoomerangAndHold) {
    struct order_case {
        const char* what;
        int frames;
        bool reverse, boomerang, loop;
        int hold;
        std::vector<std::int32_t> order;
    };
    // In the reverse boomerang, 4 frames reversed give 3 2 1 0; the way back reads that list at
    // positions 2 and 1, which adds 1 2, and without loop also position 0, which adds 3. The row
    // without frames keeps hold at 3, since an empty list has no last index to repeat.
    const order_case cases[] = {
        {"plain", 3, false, false, true, 0, {0, 1, 2}},
        {"no frames", 0, true, true, true, 3, {}},
        {"reverse", 4, true, false, true, 0, {3, 2, 1, 0}},
        {"boomerang of one", 1, false, true, true, 0, {0}},
        {"boomerang of one, noloop", 1, false, true, false, 0, {0}},
        {"boomerang of two", 2, false, true, true, 0, {0, 1}},
        {"boomerang of two, noloop", 2, false, true, false, 0, {0, 1, 0}},
        {"boomerang of five", 5, false, true, true, 0, {0, 1, 2, 3, 4, 3, 2, 1}},
        {"boomerang of five, noloop", 5, false, true, false, 0, {0, 1, 2, 3, 4, 3, 2, 1, 0}},
        {"reverse boomerang", 4, true, true, true, 0, {3, 2, 1, 0, 1, 2}},
        {"reverse boomerang, noloop", 4, true, true, false, 0, {3, 2, 1, 0, 1, 2, 3}},
        {"hold", 3, false, false, true, 2, {0, 1, 2, 2, 2}},
        {"hold after reverse", 3, true, false, true, 1, {2, 1, 0, 0}},
        {"hold after boomerang", 3, false, true, true, 2, {0, 1, 2, 1, 1, 1}},
        {"hold after boomerang, noloop", 3, false, true, false, 1, {0, 1, 2, 1, 0, 0}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_settings settings;
        settings.reverse = c.reverse;
        settings.boomerang = c.boomerang;
        settings.loop = c.loop;
        settings.hold = c.hold;
        EXPECT_EQ(record_order(settings, c.frames), c.order);
    }
}

}  // namespace
}  // namespace reelpack
