// The two usage texts, printed exactly as they stand.
#pragma once

namespace reelpack {

// Printed when fewer than two arguments follow the program name.
extern const char* const first_usage_text;
// Printed when the argument at position 1 is no input type.
extern const char* const second_usage_text;
// Printed by "--help" after the first usage text: the words that the usage
// texts do not list, in their style, made from the rows of
// cli/command_line_words.h that carry a help line.
extern const char* const more_words_text;

}  // namespace reelpack
