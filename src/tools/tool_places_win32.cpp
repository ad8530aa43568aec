// Where the programs come from on Windows: the release zip brings them in
// a tools folder beside reelpack.exe, which comes before PATH. What the
// system knows (our own folder, what stands at a name, how long a path it
// starts a program by) comes from os/, files/ and process/.
#include "files/file_status.h"
#include "os/own_program.h"
#include "process/program.h"
#include "tools/tool_places.h"

namespace reelpack {

std::string install_advice(const std::string& program) {
    return "the reelpack zip brings " + program +
           ".exe in its tools folder: unpack the whole zip, so that the tools folder stands beside reelpack.exe";
}

std::string program_places() {
    std::string folder = tools_folder();
    return folder.empty() ? "on PATH" : "in " + folder + " or on PATH";
}

std::string tools_folder() {
    std::string folder = own_program_folder();
    return folder.empty() ? "" : folder + "tools\\";
}

namespace {

// A file stands at path: not a directory, nor a link to one.
bool file_stands_at(const std::string& path) {
    switch (entry_at(path)) {
        case entry_kind::none:
        case entry_kind::directory: return false;
        case entry_kind::symbolic_link: return target_kind(path) != entry_kind::directory;
        default: return true;
    }
}

}  // namespace

std::string bundled_file(const std::string& file) {
    std::string folder = tools_folder();
    if (folder.empty() || file.empty()) return "";
    std::string path = folder + file;
    if (program_path_length(path) > longest_program_path()) return path;
    return file_stands_at(path) ? path : "";
}

std::string bundled_program(const std::string& program) { return bundled_file(program + ".exe"); }

}  // namespace reelpack
