/*
 * Holds the rows of words that make up the command line and hands them out as read-only spans. An
 * input type row carries a kind and a sizing; a flag row carries a function that writes into
 * run_settings, and for a value flag that function first checks the text and returns whether it
 * was accepted. in_scope joins the two tables: from an input type's kind and sizing it tells
 * whether a flag of a given scope acts on it. The rows are constant, so only the settings passed
 * to a set function change.
 */
#include "cli/command_line_words.h"

#include "cli/flag_values.h"

namespace reelpack {

namespace {

// The kind and the sizing are separate columns because in_scope tests them separately: "-sg" is in
// the timed scope by its kind and in the resizing scope by its sizing.
constexpr input_type_word input_type_rows[] = {
    {"-r", input_kind::raw_frames, frame_sizing::own, nullptr},
    {"-p", input_kind::still_images, frame_sizing::own, nullptr},
    {"-sp", input_kind::still_images, frame_sizing::screen, nullptr},
    {"-lp", input_kind::still_images, frame_sizing::strip, nullptr},
    {"-g", input_kind::gif, frame_sizing::own, nullptr},
    {"-sg", input_kind::gif, frame_sizing::screen, nullptr},
    {"-lg", input_kind::gif, frame_sizing::strip, nullptr},
    {"-v", input_kind::video, frame_sizing::own,
     "video clip (mp4/webm/mkv/mov/avi/any that ffmpeg reads), decoded by ffmpeg; -sv and -lv resize"},
    {"-sv", input_kind::video, frame_sizing::screen, nullptr},
    {"-lv", input_kind::video, frame_sizing::strip, nullptr},
};

// The scan goes in order, so of -fit and -crop the last one given counts.
constexpr flag_word flag_rows[] = {
    {"-noloop", [](run_settings& s) { s.loop = 0; }, flag_scope::every, nullptr},
    {"-nocompress", [](run_settings& s) { s.compress = 0; }, flag_scope::every, nullptr},
    {"-nopreload", [](run_settings& s) { s.nopreload = 1; }, flag_scope::every, nullptr},
    {"-slowmode", [](run_settings& s) { s.slowmode = 1; }, flag_scope::every, nullptr},
    {"-parallel", [](run_settings& s) { s.parallel = 1; }, flag_scope::every,
     "convert and compress several frames at once, one per CPU"},
    {"-fit", [](run_settings& s) { s.fit = fitting::fit; }, flag_scope::resizing,
     "keep the picture's shape when resizing, padded with black"},
    {"-crop", [](run_settings& s) { s.fit = fitting::crop; }, flag_scope::resizing,
     "keep the picture's shape when resizing, filling the screen and cutting what sticks out"},
    {"-pixelart", [](run_settings& s) { s.pixelart = 1; }, flag_scope::resizing,
     "resize to the nearest pixels, for sharp pixel art"},
    {"-reverse", [](run_settings& s) { s.reverse = 1; }, flag_scope::every, "play the frames last to first"},
    {"-boomerang", [](run_settings& s) { s.boomerang = 1; }, flag_scope::every,
     "play the frames forward, then back (each repeat is written again, not converted again)"},
};

// Each set function writes to the settings only once the value has passed, so a refused value
// leaves them as they were. The lambdas capture nothing, which is what lets them convert to the
// plain function pointers that the rows store.
constexpr value_flag_word value_flag_rows[] = {
    {"-fps", "N",
     [](run_settings& s, const std::string& value) {
         auto rate = parse_frame_rate(value);
         if (rate) s.fps = *rate;
         return rate.has_value();
     },
     flag_scope::timed, "the rate must be a whole number from 1 to 60",
     "N frames for each second of a GIF or video (1 to 60), each GIF frame for its own delay"},
    {"-start", "T",
     [](run_settings& s, const std::string& value) {
         auto seconds = parse_clip_time(value);
         // The typed text and its seconds are set together so that they cannot disagree: "1:02.5"
         // is kept as typed beside 62.5. A start of 0 is accepted, unlike a duration of 0.
         if (seconds) s.start = value, s.start_seconds = *seconds;
         return seconds.has_value();
     },
     flag_scope::video, "the time must be seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as 1:02.5)",
     "start the video at T (seconds such as 2.5, or [HH:]MM:SS[.frac])"},
    {"-duration", "T",
     [](run_settings& s, const std::string& value) {
         auto seconds = parse_clip_time(value);
         // parse_clip_time accepts zero ("0" or "0:00"), which would be an empty clip, so it is
         // refused here. The test for a value comes first because an empty optional must not be
         // dereferenced.
         bool acceptable = seconds && *seconds > 0;
         if (acceptable) s.duration = value, s.duration_seconds = *seconds;
         return acceptable;
     },
     flag_scope::video,
     "the length must be more than 0, in seconds (such as 2.5) or [HH:]MM:SS[.frac] (such as 1:02.5)",
     "use T of the video (seconds such as 2.5, or [HH:]MM:SS[.frac])"},
    {"-hold", "N",
     [](run_settings& s, const std::string& value) {
         auto count = parse_hold_count(value);
         if (count) s.hold = *count;
         return count.has_value();
     },
     flag_scope::every, "the count must be a whole number from 1 to 100000",
     "show the last frame N more times (1 to 100000) before the image loops or stops"},
    {"-background", "COLOUR",
     [](run_settings& s, const std::string& value) {
         bool acceptable = acceptable_background(value);
         if (acceptable) s.background = value;
         return acceptable;
     },
     flag_scope::resizing,
     "the colour must be #RRGGBB or one of black, white, red, lime, blue, yellow, cyan, magenta",
     "lay the picture of -fit or -crop over COLOUR instead of black (#RRGGBB, or black, white, red, lime, blue, "
     "yellow, cyan, magenta)"},
    {"-then", "SOURCE",
     [](run_settings& s, const std::string& value) {
         // Only an empty name is refused at this point; the kind of source that the reason text
         // describes is not checked here.
         if (value.empty()) return false;
         // Each use adds a source, in the order given, whereas a repeated -fps or -hold replaces
         // the earlier value.
         s.then_sources.push_back(value);
         return true;
     },
     flag_scope::converted, "the source must be a GIF, a clip, a still picture or a pattern with %d of stills",
     "after the first source, SOURCE (a GIF, a clip, a still, or stills by a %d pattern), sized alike"},
};

constexpr const char* answer_rows[] = {help_word, version_word, studio_word};
// The "=" belongs to this row although port_word lacks it, as the port number follows in the same
// word.
constexpr const char* studio_option_rows[] = {no_browser_word, "--port="};

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a scope is added. As an example, timed holds for "-sg" (a GIF) but not for "-sp" (stills).
bool in_scope(flag_scope scope, const input_type_word& type) {
    switch (scope) {
        case flag_scope::every:
            return true;
        case flag_scope::resizing:
            return type.size != frame_sizing::own;
        case flag_scope::timed:
            return type.input == input_kind::gif || type.input == input_kind::video;
        case flag_scope::video:
            return type.input == input_kind::video;
        case flag_scope::converted:
            return type.input != input_kind::raw_frames;
    }
    // Reached only by a value that is none of the enumerators; such a scope acts on no input type.
    return false;
}

// The spans view arrays of static storage, so they stay valid for the whole run, and their lengths
// follow the arrays when a row is added.
std::span<const input_type_word> input_type_words() { return input_type_rows; }
std::span<const flag_word> flag_words() { return flag_rows; }
std::span<const value_flag_word> value_flag_words() { return value_flag_rows; }
std::span<const char* const> answer_words() { return answer_rows; }
std::span<const char* const> studio_option_words() { return studio_option_rows; }

}  // namespace reelpack
