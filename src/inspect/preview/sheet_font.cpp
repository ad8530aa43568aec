/*
 * Finds the font file that the contact sheet's text needs and refuses with install advice when it
 * is absent. font_directories builds the list of places from fixed paths and the environment,
 * find_font_file tries them in order, and find_below searches each one to a limited depth. The
 * first match wins, so the order of the list decides between several copies.
 */
#include "inspect/preview/sheet_font.h"

#include <cstdlib>

#include "console/run_failure.h"
#include "files/directories.h"
#include "files/file_status.h"

namespace reelinspect {

namespace {

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to callers, which skip both.
    return value ? value : "";
}

// Font folders hold families in folders of their own, seldom deeper.
constexpr int font_search_depth = 4;

std::optional<std::string> find_below(const std::string& dir, const std::string& file_name, int depth) {
    std::vector<std::string> names;
    try {
        names = reelpack::directory_entries(dir);
    } catch (const reelpack::run_failure&) {
        return std::nullopt;  // missing or unreadable: nothing found there
    }
    std::vector<std::string> subdirs;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        // The name must match exactly, case included, and the entry must be a regular file that
        // can be read; otherwise the search goes on.
        if (name == file_name && reelpack::probe_for_reading(path).outcome == reelpack::read_probe::result::regular)
            return path;
        // Folders are only collected here, so a file directly in dir is found before any deeper
        // one. With a starting depth of 4, folders up to four levels below the start are searched,
        // which also ends the recursion if links form a loop.
        if (depth > 0 && reelpack::target_kind(path) == reelpack::entry_kind::directory) subdirs.push_back(path);
    }
    for (const std::string& sub : subdirs)
        if (std::optional<std::string> found = find_below(sub, file_name, depth - 1)) return found;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> font_directories() {
    std::vector<std::string> dirs = {"/usr/share/fonts", "/usr/local/share/fonts"};
    const std::string home = environment_value("HOME");
    const std::string data_home = environment_value("XDG_DATA_HOME");
    // XDG_DATA_HOME replaces the default .local/share under HOME, while .fonts is added whenever
    // HOME is set.
    if (!data_home.empty()) dirs.push_back(data_home + "/fonts");
    else if (!home.empty()) dirs.push_back(home + "/.local/share/fonts");
    if (!home.empty()) dirs.push_back(home + "/.fonts");
    const std::string windows = environment_value("WINDIR");
    if (!windows.empty()) dirs.push_back(windows + "/Fonts");
    const std::string local_data = environment_value("LOCALAPPDATA");
    if (!local_data.empty()) dirs.push_back(local_data + "/Microsoft/Windows/Fonts");
    return dirs;
}

std::optional<std::string> find_font_file(const std::vector<std::string>& dirs, const std::string& file_name) {
    for (const std::string& dir : dirs)
        if (std::optional<std::string> found = find_below(dir, file_name, font_search_depth)) return found;
    return std::nullopt;
}

void check_sheet_font() {
    if (find_font_file(font_directories(), sheet_font_file_name)) return;
    throw reelpack::run_failure(std::string("the contact sheet's text needs the font DejaVu Sans (") +
                                    sheet_font_file_name + "), which is not installed",
                                std::string("install the Debian package ") + sheet_font_package +
                                    ", or preview as an animated GIF (a name ending in .gif), which has no text");
}

}  // namespace reelinspect
