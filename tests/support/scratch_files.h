// Files for the unit tests: a scratch directory of their own, and whole
// files read and written in one call. The end-to-end support takes these
// too, so that there is one of each.
#pragma once

#include <filesystem>
#include <string>

namespace unit_test {

namespace fs = std::filesystem;

// The bytes of the file at path; throws std::runtime_error when it cannot
// be read.
std::string read_file(const fs::path& path);
// Writes bytes to the file at path, replacing what it held; throws
// std::runtime_error when any of it cannot be written.
void write_file(const fs::path& path, const std::string& bytes);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct scratch_dir {
    fs::path path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

}  // namespace unit_test
