#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "frames/run_program.h"

namespace reelpack {
namespace {

TEST(FileArgument, NamesReadAsOptionsOrListsOfNamesGetADotSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"frame_0.rgba", "frame_0.rgba"},
        {"-pic0.png", "./-pic0.png"},
        {"--", "./--"},
        {"@list.png", "./@list.png"},
        {"a@b.png", "a@b.png"},
        {"a-b.png", "a-b.png"},
        {"sub/-x.png", "sub/-x.png"},
        {"", ""},
    };
    for (const auto& [name, argument] : cases) EXPECT_EQ(file_argument(name), argument) << name;
}

}  // namespace
}  // namespace reelpack
