/*
 * Turns the text of a flag's value into a number, or says whether a colour is acceptable, and
 * refuses by an empty optional or false instead of throwing. The whole text must match, so stray
 * characters at either end are refused. The clip time parser moves one shared position through the
 * text with read_digits and read_fraction, each going on where the last one stopped.
 */
#include "cli/flag_values.h"

#include <cstddef>

namespace reelpack {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads at least one and at most most digits at text[pos], as a number.
std::optional<double> read_digits(const std::string& text, std::size_t& pos, std::size_t most) {
    // Digits beyond the limit are left unread at pos, and the caller then refuses them because it
    // expects a ':', a '.' or the end there.
    std::size_t begin = pos;
    double value = 0;
    while (pos < text.size() && is_digit(text[pos]) && pos - begin < most) value = value * 10 + (text[pos++] - '0');
    if (pos == begin) return std::nullopt;
    return value;
}

// ".digits" at text[pos], when there: the fraction of a second.
std::optional<double> read_fraction(const std::string& text, std::size_t& pos) {
    // A missing fraction counts as zero, but a '.' with no digit after it is refused below.
    if (pos == text.size()) return 0.0;
    if (text[pos] != '.') return std::nullopt;
    ++pos;
    std::size_t begin = pos;
    double value = 0;
    double scale = 1;
    while (pos < text.size() && is_digit(text[pos]) && pos - begin < 9) {
        scale /= 10;
        value += (text[pos++] - '0') * scale;
    }
    // Also refuses a tenth decimal digit, which the loop leaves unread.
    if (pos == begin || pos != text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> parse_frame_rate(const std::string& text) {
    // The length limit comes before the loop so that value cannot overflow; it leaves room for a
    // leading zero, as in "030".
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 60) return std::nullopt;
    return value;
}

std::optional<int> parse_hold_count(const std::string& text) {
    // Six digits are enough for max_hold_count and reach at most 999999, which fits an int.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > max_hold_count) return std::nullopt;
    return value;
}

bool acceptable_background(const std::string& text) {
    // Names are compared exactly, so "Red" is refused although hexadecimal digits may be of either
    // case.
    for (const colour_name& c : background_colour_names)
        if (text == c.name) return true;
    if (text.size() != 7 || text[0] != '#') return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return false;
    }
    return true;
}

std::optional<double> parse_clip_time(const std::string& text) {
    // The parts separated by ':' (at most three), the last with its fraction.
    std::size_t colons = 0;
    for (char c : text) colons += c == ':';
    if (colons > 2) return std::nullopt;
    std::size_t pos = 0;
    if (colons == 0) {
        // Decimal seconds; a day is far more than any clip needs, and keeps
        // the number exact.
        auto seconds = read_digits(text, pos, 9);
        if (!seconds) return std::nullopt;
        auto fraction = read_fraction(text, pos);
        if (!fraction) return std::nullopt;
        return *seconds + *fraction;
    }
    // Stays 0 for MM:SS, which has a single colon.
    double hours = 0;
    if (colons == 2) {
        auto h = read_digits(text, pos, 5);
        if (!h || pos >= text.size() || text[pos] != ':') return std::nullopt;
        ++pos;
        hours = *h;
    }
    auto minutes = read_digits(text, pos, 2);
    // Minutes are held below 60 even without hours, so "60:00" is refused and has to be written
    // "1:00:00".
    if (!minutes || *minutes > 59 || pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    auto seconds = read_digits(text, pos, 2);
    if (!seconds || *seconds > 59) return std::nullopt;
    auto fraction = read_fraction(text, pos);
    if (!fraction) return std::nullopt;
    // "1:02:03.25" gives 3600 + 120 + 3 + 0.25 = 3723.25.
    return hours * 3600 + *minutes * 60 + *seconds + *fraction;
}

}  // namespace reelpack
