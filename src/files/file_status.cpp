// The questions about names that are the same on every platform.
#include "files/file_status.h"

namespace reelpack {

// Answers questions about names on top of entry_at and version_of, which each platform defines for
// itself, so no system call is made here. An identity is the part of a version that says which
// file it is.
bool entry_exists(const std::string& name) { return entry_at(name) != entry_kind::none; }

std::string entry_kind_text(entry_kind kind) {
    switch (kind) {
        case entry_kind::directory: return "a directory";
        case entry_kind::fifo: return fifo_kind_text();
        case entry_kind::device: return "a device";
        case entry_kind::socket: return "a socket";
        case entry_kind::symbolic_link: return "a symbolic link";
        default: return "not a regular file";
    }
}

std::optional<file_identity> identity_of(const std::string& name) {
    auto version = version_of(name);
    if (!version) return std::nullopt;
    return version->identity;
}

// Both identities must exist before they are compared, so two names that lead nowhere are not the
// same file.
bool same_file(const std::string& a, const std::string& b) {
    auto first = identity_of(a);
    auto second = identity_of(b);
    return first && second && *first == *second;
}

}  // namespace reelpack
