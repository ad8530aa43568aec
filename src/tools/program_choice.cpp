#include "tools/program_choice.h"

#include <vector>

#include "console/quoted_text.h"
#include "process/program.h"
#include "tools/tool_places.h"

namespace reelpack {

namespace {

// The first of the programs called name on the search path that is not in
// the system's folder; empty when there is none. system_one gets the first
// that is.
std::string usable_program(const std::string& name, std::string& system_one) {
    for (const std::string& path : programs_on_path(name)) {
        if (!in_system_folder(path)) return path;
        if (system_one.empty()) system_one = path;
    }
    return "";
}

}  // namespace

program_choice choose_program(const std::string& program) {
    program_choice choice;
    choice.name = program;
    // The program that the release brings beside the tools comes first.
    choice.path = bundled_program(program);
    if (!choice.path.empty()) return choice;
    std::string system_one;
    choice.path = usable_program(program, system_one);
    if (!choice.path.empty()) return choice;
    if (program != "convert") {
        choice.problem = program + " was not found " + program_places() + "; " + install_advice(program);
        return choice;
    }
    std::string system_magick;
    choice.path = usable_program("magick", system_magick);
    if (!choice.path.empty()) {
        choice.name = "magick";
        return choice;
    }
    if (!system_one.empty())
        choice.problem = "the only convert on PATH is " + quoted(system_one) +
                         ", the system's own disk converter, which is not ImageMagick's and is never run; "
                         "install ImageMagick with its legacy utilities (convert), or put ImageMagick's folder "
                         "first on PATH";
    else
        choice.problem = "neither convert nor magick was found " + program_places() + "; " + install_advice(program);
    return choice;
}

}  // namespace reelpack
