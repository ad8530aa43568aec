// The parts of new_file and of the sweep that are the same on every
// platform: where the temporary files stand and which names are theirs.
#include "files/new_file.h"

#include <algorithm>

#include "files/file_status.h"
#include "files/path_names.h"

namespace reelpack {

std::pair<std::string, std::string> temporary_prefix(const std::string& target) {
    std::size_t slash = last_separator(target);
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return {dir, "." + base + "."};
}

std::vector<std::string> remove_abandoned_temporaries(const std::string& target, start_check plausible_start) noexcept {
    std::vector<std::string> kept;
    try {
        auto [dir, prefix] = temporary_prefix(target);
        std::vector<std::string> names;
        for (const std::string& name : directory_entries(dir.empty() ? "." : dir))
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                temporary_suffix(name.substr(prefix.size())))
                names.push_back(name);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            if (!remove_if_abandoned(dir + name, name.substr(prefix.size()), plausible_start))
                kept.push_back(dir + name);
    } catch (...) {
        // A directory that cannot be read has nothing to sweep.
    }
    return kept;
}

}  // namespace reelpack
