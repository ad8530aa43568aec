/*
 * Splits a pattern once, in the constructor, into literal text, at most one conversion and more
 * literal text, then forms each name by joining these around the formatted index. A bad pattern
 * does not throw while it is parsed: the reason is stored, and expand throws it if a name is asked
 * for after all. The length limit is applied in name, on top of expand, so callers that only need
 * the text can do without it.
 */
#include "names/frame_pattern.h"

#include <stdexcept>

#include "console/quoted_text.h"
#include "console/run_failure.h"

namespace reelpack {

namespace {

using integer_conversion = frame_pattern::integer_conversion;

// Reads decimal digits at text[pos...] into value. Any number above
// max_frame_name_length already makes every name too long, so larger
// numbers are clamped there (the caller refuses them) instead of overflowing.
int read_decimal(std::string_view text, std::size_t& pos) {
    int value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        // Once clamped to 128, the next digit gives at most 1289, which is clamped again, so a
        // number of any length fits an int. The digits are still consumed, leaving pos just after
        // the number.
        if (value > static_cast<int>(max_frame_name_length)) value = max_frame_name_length + 1;
        ++pos;
    }
    return value;
}

// For "a%%b%03dc" the prefix is "a%b", the conversion has the zero flag and width 3, and the
// suffix is "c". When problem is set, the other fields hold only what was read before it.
struct parsed_pattern {
    std::string prefix;
    std::optional<integer_conversion> conversion;
    std::string suffix;
    std::optional<std::string> problem;
};

parsed_pattern parse_pattern(std::string_view pattern) {
    parsed_pattern out;
    // Where literal characters go: the prefix until a conversion has been read, the suffix from
    // then on.
    std::string* text = &out.prefix;
    auto refuse = [&](const std::string& why) {
        out.problem = "unacceptable frame name pattern " + quoted(pattern) + ": " + why;
        return out;
    };
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        char c = pattern[pos++];
        if (c != '%') {
            text->push_back(c);
            continue;
        }
        if (pos == pattern.size()) return refuse("it ends with a lone percent sign");
        if (pattern[pos] == '%') {
            text->push_back('%');
            ++pos;
            continue;
        }
        std::size_t start = pos - 1;
        integer_conversion conv;
        // Flags may come in any order and may repeat. A leading zero is taken here, so "%05d" has
        // the zero flag and width 5.
        for (; pos < pattern.size(); ++pos) {
            char f = pattern[pos];
            if (f == '-') conv.left = true;
            else if (f == '+') conv.plus = true;
            else if (f == ' ') conv.space = true;
            else if (f == '#') conv.alt = true;
            else if (f == '0') conv.zero = true;
            else break;
        }
        if (pos < pattern.size() && pattern[pos] == '*')
            return refuse("a width given by an asterisk is not allowed");
        conv.width = read_decimal(pattern, pos);
        if (pos < pattern.size() && pattern[pos] == '.') {
            ++pos;
            if (pos < pattern.size() && pattern[pos] == '*')
                return refuse("a precision given by an asterisk is not allowed");
            // A dot with no digits after it gives precision 0, which differs from the -1 of no
            // precision at all.
            conv.precision = read_decimal(pattern, pos);
        }
        // Refused at parsing, so format_index never has to build padding of a huge size; 127
        // passes and 128 does not.
        if (conv.width > static_cast<int>(max_frame_name_length) ||
            conv.precision > static_cast<int>(max_frame_name_length))
            return refuse("its field width or precision makes names longer than 127 bytes");
        if (pos == pattern.size()) return refuse("the conversion at offset " + std::to_string(start) + " has no conversion letter");
        char letter = pattern[pos++];
        switch (letter) {
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
                break;
            case 'h': case 'l': case 'j': case 'z': case 't': case 'L': case 'q':
                return refuse("length modifiers are not allowed");
            case 's': case 'c': case 'p': case 'n': case 'S': case 'C': case 'm':
                return refuse(std::string("a %") + letter + " conversion is not allowed; only d, i, u, o, x and X are");
            default:
                return refuse(std::string("unknown conversion letter '") + letter + "' at offset " + std::to_string(pos - 1) + "; only d, i, u, o, x and X are allowed");
        }
        if (out.conversion) return refuse("it holds more than one conversion");
        conv.letter = letter;
        out.conversion = conv;
        text = &out.suffix;
    }
    return out;
}

// Remainders come lowest digit first, so each goes in at the front: 26 in base 16 gives "a", then
// "1a". The loop body runs at least once, which makes zero "0".
std::string digits_of(std::uint32_t value, unsigned base, bool capitals) {
    const char* symbols = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), symbols[value % base]);
        value /= base;
    } while (value != 0);
    return digits;
}

// Builds sign, base prefix and digits, then pads to the width. With "%+06d", index 42 has length 3
// as "+42", so three zeros go in after the sign: "+00042".
std::string format_index(const integer_conversion& conv, std::int32_t index) {
    std::string sign;
    std::string prefix;
    std::uint32_t magnitude;
    unsigned base = 10;
    bool is_signed = conv.letter == 'd' || conv.letter == 'i';
    if (is_signed) {
        if (index < 0) {
            sign = "-";
            // Negated in 64 bits because the magnitude of the lowest index, 2147483648, does not
            // fit a signed 32-bit integer.
            magnitude = static_cast<std::uint32_t>(-(static_cast<std::int64_t>(index)));
        } else {
            magnitude = static_cast<std::uint32_t>(index);
            if (conv.plus) sign = "+";
            else if (conv.space) sign = " ";
        }
    } else {
        // The unsigned letters show a negative index modulo 2 to the 32nd, so -1 with "%x" is
        // "ffffffff".
        magnitude = static_cast<std::uint32_t>(index);
        if (conv.letter == 'o') base = 8;
        if (conv.letter == 'x' || conv.letter == 'X') base = 16;
    }
    std::string digits = digits_of(magnitude, base, conv.letter == 'X');
    // Must come before the '#' step, which puts one zero back for octal: "%.0o" of 0 is empty, but
    // "%#.0o" is "0".
    if (conv.precision == 0 && magnitude == 0) digits.clear();
    if (conv.precision > 0 && digits.size() < static_cast<std::size_t>(conv.precision))
        digits.insert(0, conv.precision - digits.size(), '0');
    if (conv.alt) {
        // Zeros added by the precision already count as the leading zero: "%#.3o" of 8 is "010",
        // not "0010".
        if (conv.letter == 'o' && (digits.empty() || digits[0] != '0')) digits.insert(digits.begin(), '0');
        if ((conv.letter == 'x' || conv.letter == 'X') && magnitude != 0)
            prefix = conv.letter == 'x' ? "0x" : "0X";
    }
    std::size_t length = sign.size() + prefix.size() + digits.size();
    std::size_t width = static_cast<std::size_t>(conv.width);
    if (length >= width) return sign + prefix + digits;
    std::size_t pad = width - length;
    if (conv.left) return sign + prefix + digits + std::string(pad, ' ');
    // A given precision switches zero padding off, so "%05.2d" of 7 is three spaces and "07". The
    // left flag is tested first and wins over zero.
    if (conv.zero && conv.precision < 0) return sign + prefix + std::string(pad, '0') + digits;
    return std::string(pad, ' ') + sign + prefix + digits;
}

}  // namespace

frame_pattern::frame_pattern(std::string_view text) : text_(text) {
    parsed_pattern parsed = parse_pattern(text);
    prefix_ = std::move(parsed.prefix);
    suffix_ = std::move(parsed.suffix);
    problem_ = std::move(parsed.problem);
    // A refused pattern forms no name, so it holds no conversion either.
    if (!problem_) conversion_ = parsed.conversion;
}

std::string frame_pattern::expand(std::int32_t index) const {
    if (problem_) throw std::invalid_argument(*problem_);
    // Without a conversion all the literal text was gathered in prefix_, and suffix_ is empty.
    if (!conversion_) return prefix_;
    return prefix_ + format_index(*conversion_, index) + suffix_;
}

// The length is checked after the suffix is added: 125 bytes pass alone, but with ".gz" they make
// 128 and are refused.
std::string frame_pattern::name(std::int32_t index, std::string_view suffix) const {
    std::string formed = expand(index);
    formed += suffix;
    check_name_length(formed);
    return formed;
}

frame_pattern frame_pattern::with_suffix(std::string_view suffix) const {
    std::string text = text_;
    // A literal suffix: percent signs in it are written doubled.
    for (char c : suffix) {
        text.push_back(c);
        if (c == '%') text.push_back('%');
    }
    return frame_pattern(text);
}

// Starting from an empty pattern sends the whole name through the doubling: "50%.png" is stored as
// "50%%.png" and expands to "50%.png" again.
frame_pattern literal_pattern(const std::string& name) { return frame_pattern("").with_suffix(name); }

std::optional<std::string> check_frame_pattern(std::string_view pattern) { return frame_pattern(pattern).problem(); }

void check_name_length(const std::string& name) {
    if (name.size() > max_frame_name_length)
        throw run_failure("the name \"" + name + "\" is " + std::to_string(name.size()) +
                          " bytes long; names may be at most 127 bytes");
}

}  // namespace reelpack
