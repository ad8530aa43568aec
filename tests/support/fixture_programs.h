// Fixtures made by real programs for the unit tests: ImageMagick's convert
// writes images in the formats that the readers meet, and exiv2 tags a
// JPEG's orientation, which ImageMagick 6 cannot write (its -orient gives
// "Undefined" in a JPEG).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace unit_test {

// Runs program (looked up on PATH) with args in cwd, and waits for it for
// at most two minutes: a program that runs longer is stopped. Its output
// and error go to the test's own. Throws std::runtime_error, saying what
// to install, when the program is missing, and when it fails or is stopped.
void run_fixture_program(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd);

// Runs the real convert with args in cwd, expecting success.
void convert_by_hand(const std::filesystem::path& cwd, const std::vector<std::string>& args);

// Sets the EXIF orientation (1 to 8) of the JPEG name in dir with exiv2.
void tag_orientation(const std::filesystem::path& dir, const std::string& name, int orientation);

}  // namespace unit_test
