// The questions about names that are the same on every platform.
#include "files/file_status.h"

#include <algorithm>

namespace reelpack {

bool entry_exists(const std::string& name) { return entry_at(name) != entry_kind::none; }

bool same_file(const std::string& a, const std::string& b) {
    auto first = identity_of(a);
    auto second = identity_of(b);
    return first && second && *first == *second;
}

bool temporary_suffix(const std::string& text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace reelpack
