// Frame name patterns: checking them and forming the name of frame N.
//
// A pattern is copied as it stands except for the percent sign. "%%" gives
// one percent sign. At most one integer conversion may appear: '%', flags
// from "-+ #0", an optional decimal width, an optional precision ('.' and
// decimal digits), and one of d i u o x X. It gives N as printf would.
// Anything else after a percent sign makes the pattern unacceptable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelpack {

// The longest name, in bytes, that a run may form (".gz" included).
inline constexpr std::size_t max_frame_name_length = 127;

// Says why pattern is unacceptable, or nothing when it is acceptable.
// Never hands the pattern to a printf-style function.
std::optional<std::string> check_frame_pattern(std::string_view pattern);

// True when the pattern holds an integer conversion, so that different
// indices give different names.
bool pattern_has_conversion(std::string_view pattern);

// The name that an acceptable pattern gives for index. Touches no file and
// applies no length limit. Throws std::invalid_argument for a pattern that
// check_frame_pattern refuses.
std::string expand_frame_name(std::string_view pattern, std::int32_t index);

// Refuses name with run_failure when it is longer than max_frame_name_length.
void check_name_length(const std::string& name);

// expand_frame_name plus suffix, refused with run_failure when the result
// is longer than max_frame_name_length.
std::string form_frame_name(std::string_view pattern, std::int32_t index,
                            std::string_view suffix = {});

}  // namespace reelpack
