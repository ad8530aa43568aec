// Frame name patterns: parsed once, then used to form the name of frame N.
//
// A pattern is copied as it stands except for the percent sign. "%%" gives
// one percent sign. At most one integer conversion may appear: '%', flags
// from "-+ #0", an optional decimal width, an optional precision ('.' and
// decimal digits), and one of d i u o x X. It gives N as printf would.
// Anything else after a percent sign makes the pattern unacceptable. The
// text is never handed to a printf-style function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelpack {

// The longest name, in bytes, that a run may form (".gz" included).
inline constexpr std::size_t max_frame_name_length = 127;

// The frame index is a signed 32-bit counter.
inline constexpr std::int64_t max_frame_index = INT32_MAX;

class frame_pattern {
public:
    // Parses text. An unacceptable pattern forms no name; problem() says why.
    explicit frame_pattern(std::string_view text);

    const std::string& text() const { return text_; }
    const std::optional<std::string>& problem() const { return problem_; }

    // True when the pattern holds an integer conversion, so that different
    // indices give different names.
    bool has_conversion() const { return conversion_.has_value(); }

    // The name for index. Touches no file and applies no length limit.
    // Throws std::invalid_argument for an unacceptable pattern.
    std::string expand(std::int32_t index) const;

    // expand(index) plus suffix, refused with run_failure when the result
    // is longer than max_frame_name_length.
    std::string name(std::int32_t index, std::string_view suffix = {}) const;

    // The same pattern with suffix after it (".gz" for compressed frames).
    frame_pattern with_suffix(std::string_view suffix) const;

    struct integer_conversion {
        bool left = false;   // '-'
        bool plus = false;   // '+'
        bool space = false;  // ' '
        bool alt = false;    // '#'
        bool zero = false;   // '0'
        int width = 0;
        int precision = -1;  // -1: none given
        char letter = 'd';
    };

private:
    std::string text_;
    std::string prefix_;  // text before the conversion, "%%" already undone
    std::optional<integer_conversion> conversion_;
    std::string suffix_;  // text after it
    std::optional<std::string> problem_;
};

// A pattern that names exactly name for every index: its percent signs
// are doubled.
frame_pattern literal_pattern(const std::string& name);

// Says why pattern is unacceptable, or nothing when it is acceptable.
std::optional<std::string> check_frame_pattern(std::string_view pattern);

// Refuses name with run_failure when it is longer than max_frame_name_length.
void check_name_length(const std::string& name);

}  // namespace reelpack
