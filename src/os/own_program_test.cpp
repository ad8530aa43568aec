#include "os/own_program.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The folder is the one that holds the running test binary, given with
// the separator that a file's name can follow.
TEST(OwnProgramFolder, HoldsTheRunningProgram) {
    const std::string folder = reelpack::own_program_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "reelpack_tests")) << folder;
}

}  // namespace
