#include "support/scratch_files.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace unit_test {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

scratch_dir::scratch_dir() {
    // create_directory makes the directory only when no entry has the name,
    // so two tests that draw the same name at once cannot share it.
    static thread_local std::mt19937_64 draw{std::random_device{}()};
    const fs::path parent = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = parent / ("reelpack-test-" + std::to_string(draw()));
        if (fs::create_directory(candidate)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace);
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory in " + parent.string());
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    // Undo permission changes that tests make, so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

}  // namespace unit_test
