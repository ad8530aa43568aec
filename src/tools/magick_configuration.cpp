/*
 * Gives the bundled convert the folder of its configuration and leaves other programs'
 * environments alone. magick_environment first settles whether the chosen file is the bundled one,
 * and only then does configure_folder look for a spelling of the tools folder without ";", or
 * throw.
 */
#include "tools/magick_configuration.h"

#include "console/messages.h"
#include "files/path_names.h"
#include "tools/tool_places.h"

namespace reelpack {

namespace {

// The tools folder as ImageMagick can take it in MAGICK_CONFIGURE_PATH.
std::string configure_folder(const std::string& program) {
    const std::string folder = tools_folder();
    if (folder.find(';') == std::string::npos) return folder;
    const std::string short_name = short_path_name(folder);
    // The short name can be empty or still hold a ";", so it is checked like the long one before
    // use.
    if (!short_name.empty() && short_name.find(';') == std::string::npos) return short_name;
    throw run_failure("cannot start " + program + ": the path of its folder " + folder +
                      " holds a \";\", where ImageMagick would split it and so miss its policy.xml, and the "
                      "volume gives the folder no short name without one; move the reelpack folder to a path "
                      "without \";\"");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> magick_environment(const program_choice& chosen,
                                                                    const std::string& program) {
    // When magick stands in for convert, chosen.name is "magick", so it gets nothing here.
    if (chosen.name != "convert") return {};
    const std::string bundled = bundled_program("convert");
    // The name alone doesn't tell the bundled convert from one on PATH, so the full path is
    // compared too.
    if (bundled.empty() || chosen.path != bundled) return {};
    // program serves only to name the tool in the error text.
    return {{"MAGICK_CONFIGURE_PATH", configure_folder(program)}};
}

}  // namespace reelpack
