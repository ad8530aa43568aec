// The words that the page may ask a build or a preview for: flags of the
// command line's table, never a name. The server puts in the input type
// and the sources' names itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reelpack {

// Why words are not all flags of the command line's table with acceptable
// values (a flag such as "-fit", or "-fps=25"), or nothing when they are.
// -then is the server's to give (the page names sources by their ids).
std::optional<std::string> refuse_words(const std::vector<std::string>& words);

// The input-type word for a source of kind ("gif", "clip", "still") at the
// size ("screen" or "strip").
std::string input_type_word_for(const std::string& kind, bool strip);

// A word as a command line shows it: quoted for a POSIX shell when it holds
// anything but letters, digits and -_=./:,#%+@.
std::string shell_word(const std::string& word);

}  // namespace reelpack
