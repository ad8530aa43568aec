/*
 * Pins the font search against a scratch tree on disk, and the default directories against changed
 * environment variables. The search test alters its tree between expectations, so their order
 * matters: a removal or a new link sets up the expectation that follows it. The second test
 * changes HOME and XDG_DATA_HOME for the whole process and puts them back at its end.
 */
#include "inspect/preview/sheet_font.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/e2e.h"

namespace {

using namespace reelinspect;
namespace fs = std::filesystem;

TEST(SheetFont, TheFontFileIsFoundInTheFirstDirectoryThatHoldsIt) {
    e2e::scratch_dir root;
    // missing is never created: an absent directory must be passed over without ending the search.
    const std::string empty = (root / "empty").string(), missing = (root / "missing").string();
    const std::string system = (root / "system").string(), user = (root / "user").string();
    fs::create_directories(empty);
    fs::create_directories(user);
    // A directory of the font's name, and a file of another name, are not it.
    fs::create_directories(root / "system" / "truetype" / "dejavu" / "DejaVuSans.ttf");
    e2e::write_file(root / "system" / "truetype" / "dejavu" / "DejaVuSans-Bold.ttf", "font");
    e2e::write_file(root / "user" / "DejaVuSans.ttf", "font");
    fs::create_directories(root / "deep" / "a" / "b" / "c" / "d" / "e");
    // One copy lies five levels below deep and one two levels below, so removing the nearer one
    // later tests the depth limit alone.
    e2e::write_file(root / "deep" / "a" / "b" / "c" / "d" / "e" / "DejaVuSans.ttf", "font");
    e2e::write_file(root / "deep" / "a" / "b" / "DejaVuSans.ttf", "font");
    const std::string deep = (root / "deep").string();

    EXPECT_EQ(find_font_file({}, "DejaVuSans.ttf"), std::nullopt);
    EXPECT_EQ(find_font_file({missing, empty, system}, "DejaVuSans.ttf"), std::nullopt);
    EXPECT_EQ(find_font_file({missing, system, user}, "DejaVuSans.ttf"), user + "/DejaVuSans.ttf");
    EXPECT_EQ(find_font_file({user + "/DejaVuSans.ttf"}, "DejaVuSans.ttf"), std::nullopt);  // not a directory
    EXPECT_EQ(find_font_file({deep, user}, "DejaVuSans.ttf"), deep + "/a/b/DejaVuSans.ttf");
    fs::remove(root / "deep" / "a" / "b" / "DejaVuSans.ttf");
    // Five levels down is deeper than font folders go.
    EXPECT_EQ(find_font_file({deep}, "DejaVuSans.ttf"), std::nullopt);
    // A link to the file counts; a dangling one does not.
    fs::create_symlink(root / "user" / "DejaVuSans.ttf", root / "empty" / "DejaVuSans.ttf");
    // The path returned is the link's own, not that of the file it leads to.
    EXPECT_EQ(find_font_file({empty}, "DejaVuSans.ttf"), empty + "/DejaVuSans.ttf");
    // This leaves the link in empty dangling and user without the file, so neither directory has a
    // match.
    fs::remove(root / "user" / "DejaVuSans.ttf");
    EXPECT_EQ(find_font_file({empty, user}, "DejaVuSans.ttf"), std::nullopt);
    // A link that loops ends the search all the same.
    fs::create_directory_symlink(root / "system", root / "system" / "truetype" / "again");
    EXPECT_EQ(find_font_file({system}, "DejaVuSans.ttf"), std::nullopt);
}

TEST(SheetFont, TheUsersFontFoldersComeFromTheEnvironment) {
    const char* saved_home = std::getenv("HOME");
    const char* saved_data = std::getenv("XDG_DATA_HOME");
    // The values are copied because setenv and unsetenv may invalidate what getenv returned;
    // afterwards the pointers only tell an unset variable from an empty one.
    const std::string home = saved_home ? saved_home : "", data = saved_data ? saved_data : "";
    ::setenv("HOME", "/home/someone", 1);
    ::unsetenv("XDG_DATA_HOME");
    std::vector<std::string> dirs = font_directories();
    // The list must have at least four entries here; later ones are not compared.
    EXPECT_EQ(std::vector<std::string>(dirs.begin(), dirs.begin() + 4),
              (std::vector<std::string>{"/usr/share/fonts", "/usr/local/share/fonts",
                                        "/home/someone/.local/share/fonts",
                                        "/home/someone/.fonts"}));
    ::setenv("XDG_DATA_HOME", "/data", 1);
    dirs = font_directories();
    EXPECT_EQ(dirs[2], "/data/fonts");
    if (saved_home) ::setenv("HOME", home.c_str(), 1);
    else ::unsetenv("HOME");
    if (saved_data) ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
