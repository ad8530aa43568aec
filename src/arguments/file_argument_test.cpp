/*
 * Checks the two ways of turning a file name into an argument against tables of names and expected
 * results. Both tables include names that must come back unchanged, so a prefix added too freely
 * fails as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "arguments/program_arguments.h"

namespace reelpack {
namespace {

// Only a leading '-' matters here, so "sub/-x.png" and "@list.png" stay as they are.
TEST(FileArgument, NamesReadAsOptionsGetADotSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"frame_0.rgba", "frame_0.rgba"},
        {"-pic0.png", "./-pic0.png"},
        {"--", "./--"},
        {"@list.png", "@list.png"},
        {"a@b.png", "a@b.png"},
        {"a-b.png", "a-b.png"},
        {"sub/-x.png", "sub/-x.png"},
        {"", ""},
    };
    for (const auto& [name, argument] : cases) EXPECT_EQ(file_argument(name), argument) << name;
}

// For convert, names that it would read as something other than a file.
TEST(FileArgument, ConverterNamesWithListOrCoderSyntaxGetADotSlash) {
    // "dir/a:b.png" has its colon after the first separator, so it is no coder prefix.
    const std::pair<std::string, std::string> cases[] = {
        {"frame-0.png", "frame-0.png"},
        {"-pic0.png", "./-pic0.png"},
        {"@list.png", "./@list.png"},
        {"fd:0", "./fd:0"},
        {"ephemeral:x.png", "./ephemeral:x.png"},
        {"dir/a:b.png", "dir/a:b.png"},
        {"/abs/fd:0", "/abs/fd:0"},
        {"a@b.png", "a@b.png"},
        {"", ""},
    };
    for (const auto& [name, argument] : cases) EXPECT_EQ(converter_file_argument(name), argument) << name;
}

}  // namespace
}  // namespace reelpack
