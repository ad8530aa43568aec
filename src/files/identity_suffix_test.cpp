#include <gtest/gtest.h>

#include <set>
#include <string>

#include "files/file_status.h"
#include "files/identity_suffix.h"

namespace {

using reelpack::file_identity;
using reelpack::identity_suffix;

// The endings are part of what a run leaves on disk: a later version must
// give the same ones, or it would no longer remove the temporary images
// that an earlier one's killed runs left.
TEST(IdentitySuffix, IsFixedForEveryIndex) {
    EXPECT_EQ(identity_suffix({0, 0}), "okn090");
    EXPECT_EQ(identity_suffix({0, 1}), "8j9zkg");
    EXPECT_EQ(identity_suffix({0, 2}), "jw996i");
    EXPECT_EQ(identity_suffix({0, 123456789}), "udvquo");
    EXPECT_EQ(identity_suffix({0, ~0ull}), "gh57a7");
}

// The device is the directory's and changes when a card is mounted again:
// only the index counts.
TEST(IdentitySuffix, DependsOnTheIndexAlone) {
    EXPECT_EQ(identity_suffix({0, 42}), identity_suffix({0x803, 42}));
    EXPECT_EQ(identity_suffix({0, 42}), identity_suffix({~0ull, 42}));
}

// Six lower-case letters and digits (one name on a file system that
// ignores case), different for neighbouring indexes, which new files get.
TEST(IdentitySuffix, IsSixLowerCaseCharactersThatDifferForNeighbours) {
    std::set<std::string> seen;
    for (std::uint64_t index = 1000; index < 11000; ++index) {
        std::string suffix = identity_suffix({0, index});
        ASSERT_EQ(suffix.size(), 6u);
        for (char c : suffix) ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << suffix;
        EXPECT_TRUE(reelpack::temporary_suffix(suffix));
        seen.insert(suffix);
    }
    EXPECT_EQ(seen.size(), 10000u);
}

}  // namespace
