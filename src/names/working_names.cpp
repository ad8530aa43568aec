/*
 * Lowers ASCII letters in a name, and reads the number between a given prefix and suffix.
 */
#include "names/working_names.h"

namespace reelpack {

std::string lower_case_name(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::optional<std::uint64_t> working_name_number(std::string_view name, std::string_view prefix,
                                                 std::string_view suffix) {
    // At least one character must be left between prefix and suffix, so digits[0] exists below.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    std::uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Dividing tests for overflow before it can happen; once number is UINT64_MAX it stays
        // there, while later characters are still checked.
        number = number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : number * 10 + digit;
    }
    return number;
}

}  // namespace reelpack
