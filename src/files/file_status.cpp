// The questions about names that are the same on every platform.
#include "files/file_status.h"

#include <algorithm>
#include <cstdint>

namespace reelpack {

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

std::string identity_suffix(const file_identity& identity) {
    // The finaliser of SplitMix64 over the index and a fixed salt: every
    // bit of the index reaches every character of the ending.
    std::uint64_t x = identity.index ^ 0x7265656c7061636bull;  // "reelpack"
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += digits[x % 36];
        x /= 36;
    }
    return suffix;
}

}  // namespace reelpack
