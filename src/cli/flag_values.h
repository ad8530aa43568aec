// The values of the flags that take one ("-fps=N", "-start=T",
// "-duration=T"): what each accepts, and why a value is refused.
#pragma once

#include <optional>
#include <string>

namespace reelpack {

// N of "-fps=N": a whole number from 1 to 60, in decimal digits only.
std::optional<int> parse_frame_rate(const std::string& text);

inline constexpr int max_hold_count = 100000;

// N of "-hold=N": a whole number from 1 to 100000, in decimal digits only.
std::optional<int> parse_hold_count(const std::string& text);

// COLOUR of "-background=COLOUR": "#RRGGBB" in hexadecimal digits of
// either case, or one of the names of background_colour_names, which
// ImageMagick and ffmpeg both read as the same colour. Nothing else: no
// other name, no alpha, nothing before or after.
bool acceptable_background(const std::string& text);

// The names, each with the "#RRGGBB" that both programs read it as.
struct colour_name {
    const char* name;
    const char* rgb;
};
inline constexpr colour_name background_colour_names[] = {
    {"black", "#000000"}, {"white", "#FFFFFF"}, {"red", "#FF0000"},  {"lime", "#00FF00"},
    {"blue", "#0000FF"},  {"yellow", "#FFFF00"}, {"cyan", "#00FFFF"}, {"magenta", "#FF00FF"},
};

// T of "-start=T" or "-duration=T", in seconds: decimal seconds ("2.5",
// "90") or [HH:]MM:SS[.frac] ("1:30", "01:02:03.5"), with minutes and
// seconds of one or two digits below 60. Nothing else is accepted: no sign,
// no unit, no exponent, nothing before or after. Both forms are ones that
// ffmpeg reads the same way, so the typed text is what ffmpeg is given.
std::optional<double> parse_clip_time(const std::string& text);

}  // namespace reelpack
