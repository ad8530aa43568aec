// Fuzzes the frame name pattern check and expansion.
//
// Input: four bytes of frame index (little-endian, signed), then the pattern.
// Holds, for every input:
// - check_frame_pattern and frame_pattern::expand agree: an accepted pattern
//   expands, a refused one throws std::invalid_argument with the same text;
// - an accepted pattern without NUL bytes expands to exactly what snprintf
//   gives for the same index (the pattern reaches snprintf only after the
//   check has accepted it);
// - a pattern with a conversion gives different names for different indices,
//   one without gives the same name for every index, so that walks end;
// - frame_pattern::name returns a name of at most 127 bytes or refuses it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "names/frame_pattern.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view pattern) {
    std::fprintf(stderr, "fuzz_frame_pattern: %s; pattern of %zu bytes\n", what, pattern.size());
    std::abort();
}

// The letter of the integer conversion of an accepted pattern, or 0 for a
// pattern without one.
char conversion_letter(const std::string& pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (pattern[j] != '\0' && std::strchr("-+ #0123456789.", pattern[j])) ++j;
        return pattern[j];
    }
    return 0;
}

std::string by_snprintf(const std::string& pattern, std::int32_t index) {
    // Unsigned conversions take the index's bit pattern as unsigned int, as
    // the tool does.
    char letter = conversion_letter(pattern);
    bool is_signed = letter == 'd' || letter == 'i';
    unsigned int as_unsigned = static_cast<unsigned int>(index);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int n = is_signed ? std::snprintf(nullptr, 0, pattern.c_str(), index)
                      : std::snprintf(nullptr, 0, pattern.c_str(), as_unsigned);
    if (n < 0) fail("snprintf refused an accepted pattern", pattern);
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    if (is_signed) std::snprintf(out.data(), out.size(), pattern.c_str(), index);
    else std::snprintf(out.data(), out.size(), pattern.c_str(), as_unsigned);
#pragma GCC diagnostic pop
    out.pop_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t index = 0;
    if (size >= 4) {
        std::uint32_t bits = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                             static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        index = static_cast<std::int32_t>(bits);
        data += 4;
        size -= 4;
    }
    // A copy of exactly the pattern's size, so that a read past its end is caught.
    std::string pattern(reinterpret_cast<const char*>(data), size);
    std::string_view view(pattern);

    const reelpack::frame_pattern parsed(view);
    std::optional<std::string> problem = reelpack::check_frame_pattern(view);
    if (problem) {
        if (problem->empty()) fail("a refusal without a reason", view);
        if (parsed.has_conversion()) fail("a refused pattern counts as having a conversion", view);
        try {
            parsed.expand(index);
        } catch (const std::invalid_argument& refusal) {
            // what() ends at a NUL byte that the pattern, quoted in the reason, may hold.
            if (std::strcmp(problem->c_str(), refusal.what()) != 0)
                fail("the check and the expansion give different reasons", view);
            return 0;
        }
        fail("a refused pattern was expanded", view);
    }

    std::string name = parsed.expand(index);
    if (pattern.find('\0') == std::string::npos && name != by_snprintf(pattern, index))
        fail("the expansion differs from snprintf", view);

    std::int32_t other = index ^ 1;
    bool differs = parsed.expand(other) != name;
    if (differs != parsed.has_conversion())
        fail("has_conversion does not say whether names differ between indices", view);
    if (differs != (conversion_letter(pattern) != 0)) fail("names differ between indices without a conversion", view);

    try {
        std::string formed = parsed.name(index, ".gz");
        if (formed != name + ".gz" || formed.size() > reelpack::max_frame_name_length)
            fail("name() gave a wrong or too long name", view);
    } catch (const reelpack::run_failure&) {
        if (name.size() + 3 <= reelpack::max_frame_name_length) fail("a short name was refused", view);
    }
    return 0;
}
