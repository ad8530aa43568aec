#include "files/identity_suffix.h"

#include <algorithm>
#include <cstdint>

namespace reelpack {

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
