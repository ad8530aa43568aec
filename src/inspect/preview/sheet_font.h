// The font file behind the contact sheet's text. convert is given the font
// by its name (sheet_font) and finds the file through the system's font
// configuration; without the file it fails on the first tile, after the
// check and any extraction. So the sheet looks for the file first, where
// the font configuration looks by default, and refuses at once, naming
// the package that provides it, when it is not there.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reelinspect {

// The file of the font that the sheet's text is set in.
inline constexpr const char* sheet_font_file_name = "DejaVuSans.ttf";
inline constexpr const char* sheet_font_package = "fonts-dejavu-core";

// The directories the font configuration searches by default, each with
// the ones below it: the system's, the local administrator's and the
// user's ($XDG_DATA_HOME/fonts, ~/.fonts), and on Windows its font folders.
std::vector<std::string> font_directories();

// The path of a readable regular file named file_name in one of dirs or
// below it (at most a few levels down), in the order given; nothing when
// there is none.
std::optional<std::string> find_font_file(const std::vector<std::string>& dirs, const std::string& file_name);

// Throws reelpack::run_failure, with a hint that names the package, when
// the sheet's font file is in none of font_directories().
void check_sheet_font();

}  // namespace reelinspect
