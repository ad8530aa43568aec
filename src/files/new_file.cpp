// The parts of new_file and of the sweep that are the same on every
// platform: where the temporary files stand and which names are theirs.
#include "files/new_file.h"

#include <algorithm>

#include "files/directories.h"
#include "files/identity_suffix.h"
#include "files/path_names.h"

namespace reelpack {

std::pair<std::string, std::string> temporary_prefix(const std::string& target) {
    std::size_t slash = last_separator(target);
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return {dir, "." + base + "."};
}

namespace {

// Sweeps the names in dir that end in six letters or digits and that
// picked takes.
template <class Pick>
std::vector<std::string> sweep_names(const std::string& dir, Pick picked, start_check plausible_start) noexcept {
    std::vector<std::string> kept;
    try {
        std::vector<std::string> names;
        for (const std::string& name : directory_entries(dir.empty() ? "." : dir))
            if (name.size() > 6 && temporary_suffix(name.substr(name.size() - 6)) && picked(name))
                names.push_back(name);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            if (!remove_if_abandoned(dir + name, name.substr(name.size() - 6), plausible_start))
                kept.push_back(dir + name);
    } catch (...) {
        // A directory that cannot be read has nothing to sweep.
    }
    return kept;
}

}  // namespace

std::vector<std::string> remove_abandoned_temporaries(const std::string& target, start_check plausible_start) noexcept {
    std::pair<std::string, std::string> place;
    try {
        place = temporary_prefix(target);
    } catch (...) {
        return {};
    }
    const std::string& prefix = place.second;
    return sweep_names(
        place.first,
        [&prefix](const std::string& name) {
            return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
        },
        plausible_start);
}

std::vector<std::string> remove_abandoned_temporaries_in(const std::string& dir, temporary_name_check is_temporary_name,
                                                         start_check plausible_start) noexcept {
    return sweep_names(dir, is_temporary_name, plausible_start);
}

}  // namespace reelpack
