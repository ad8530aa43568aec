// Unit tests of the Win32 files and process modules, built only for
// Windows and run under wine: how names are written, byte-exact reads and
// writes, file identity, and the PATH search with PATHEXT.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/directories.h"
#include "files/directory_space.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/modification_time.h"
#include "files/new_file.h"
#include "files/path_names.h"
#include "process/program.h"
#include "process/program_output.h"
#include "arguments/program_arguments.h"
#include "tools/program_choice.h"
#include "tools/start_tool.h"
#include "tools/tool_places.h"

namespace reelpack {
namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with what is in it.
struct temp_dir {
    std::string path;
    temp_dir() {
        path = make_unique_directory((fs::temp_directory_path() / "win32-test-").string());
    }
    ~temp_dir() {
        std::error_code ignored;
        fs::remove_all(fs::u8path(path), ignored);
    }
    std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

void write_bytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(fs::u8path(name), std::ios::binary);
    out << bytes;
}

TEST(Win32Names, BothSlashesSeparateAndDrivesAreAbsolute) {
    EXPECT_TRUE(is_path_separator('\\'));
    EXPECT_TRUE(is_path_separator('/'));
    EXPECT_EQ(last_separator("a\\b/c"), 3u);
    EXPECT_EQ(first_separator("ab\\c/d"), 2u);
    const std::pair<std::string, bool> absolute[] = {
        {"C:\\frames\\a.gif", true}, {"c:a.gif", true},      {"\\\\server\\share\\a.gif", true},
        {"\\a.gif", true},           {"/a.gif", true},       {"a.gif", false},
        {"fd:0", false},             {"1:a.gif", false},     {"", false},
    };
    for (const auto& [name, expected] : absolute) EXPECT_EQ(is_absolute_name(name), expected) << name;
}

// A drive is no coder prefix: a name with one reaches convert as it is.
TEST(Win32Names, ConverterArgumentsKeepDrivesAndBackslashes) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\frames\\a.gif", "C:\\frames\\a.gif"},
        {"c:a.gif", "c:a.gif"},
        {"dir\\a:b.png", "dir\\a:b.png"},
        {"fd:0", "./fd:0"},
        {"-x.png", "./-x.png"},
        {"\\\\server\\share\\-x.png", "\\\\server\\share\\-x.png"},
    };
    for (const auto& [name, argument] : cases) EXPECT_EQ(converter_file_argument(name), argument) << name;
}

// Every byte comes back as written: no text mode, no stop at 0x1A.
TEST(Win32Files, NewFilesAndInputFilesAreBytes) {
    temp_dir dir;
    std::string bytes("a\r\nb\x1a\x00z\n", 8);
    const std::string target = dir / "ünï.rgba";
    {
        new_file out(target);
        out.append(reinterpret_cast<const std::uint8_t*>(bytes.data()), 4);
        out.append(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4, bytes.size() - 4);
        // A write at an offset changes those bytes and leaves the end where it was.
        out.write_at(0, reinterpret_cast<const std::uint8_t*>("A"), 1);
        out.append(reinterpret_cast<const std::uint8_t*>("!"), 1);
        out.commit_new();
    }
    {
        input_file in(target);
        ASSERT_EQ(in.size(), bytes.size() + 1);
        std::string back(in.size(), '\0');
        in.read_at(0, reinterpret_cast<std::uint8_t*>(back.data()), back.size());
        std::string expected = bytes;
        expected[0] = 'A';
        expected.push_back('!');
        EXPECT_EQ(back, expected);
    }
    // commit_new never replaces; commit_replacing does.
    {
        new_file again(target);
        again.append(reinterpret_cast<const std::uint8_t*>("x"), 1);
        try {
            again.commit_new();
            ADD_FAILURE() << "commit_new replaced a file";
        } catch (const run_failure& failure) {
            EXPECT_NE(std::string(failure.what()).find("already exists"), std::string::npos) << failure.what();
        }
    }
    {
        new_file again(target);
        again.append(reinterpret_cast<const std::uint8_t*>("y"), 1);
        again.commit_replacing();
    }
    EXPECT_EQ(input_file(target).size(), 1u);
    // Only the target is left: no temporary file stays beside it.
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"ünï.rgba"});
}

TEST(Win32Files, IdentityAndKinds) {
    temp_dir dir;
    write_bytes(dir / "a", "x");
    write_bytes(dir / "b", "x");
    make_directory(dir / "sub");
    EXPECT_TRUE(same_file(dir / "a", dir.path + "/sub/../a"));
    EXPECT_FALSE(same_file(dir / "a", dir / "b"));
    EXPECT_EQ(entry_at(dir / "sub"), entry_kind::directory);
    EXPECT_EQ(target_kind(dir / "a"), entry_kind::regular);
    EXPECT_EQ(entry_at(dir / "none"), entry_kind::none);
    EXPECT_EQ(probe_for_reading(dir / "none").outcome, read_probe::result::missing);
    EXPECT_EQ(probe_for_reading(dir / "sub").outcome, read_probe::result::not_regular);
    EXPECT_EQ(probe_for_reading("NUL").kind, entry_kind::device);
    try {
        input_file in(dir / "sub");
        ADD_FAILURE() << "a directory opened as an input file";
    } catch (const run_failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("is a directory"), std::string::npos) << failure.what();
    }
}

// gzip stores a time as whole seconds since 1970, from 1 to 2^32 - 1, and
// fails on any other: the copied time is clamped into that range, and a
// time within it is copied exactly.
TEST(Win32Files, CopiedTimesAreClampedIntoWhatGzipStores) {
    constexpr std::int64_t second = 10000000, unix_epoch = 116444736000000000LL;
    auto filetime = [](std::int64_t ticks) {
        FILETIME t;
        t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
        t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
        return t;
    };
    auto write_time = [&](const std::string& name, std::int64_t ticks) {
        HANDLE h = CreateFileW(fs::u8path(name).wstring().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME t = filetime(ticks);
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
        CloseHandle(h);
    };
    auto read_time = [](const std::string& name) {
        HANDLE h = CreateFileW(fs::u8path(name).wstring().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        FILETIME t{};
        GetFileTime(h, nullptr, nullptr, &t);
        CloseHandle(h);
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {unix_epoch, unix_epoch + second},                          // 1970-01-01 00:00:00
        {unix_epoch + second / 2, unix_epoch + second},             // within its first second
        {unix_epoch - 86400 * second, unix_epoch + second},         // a day before
        {unix_epoch - 631152000LL * second, unix_epoch + second},  // 1950
        {unix_epoch + 5000000000LL * second, unix_epoch + 4294967295LL * second},  // 2128
        {unix_epoch + 4294967295LL * second, unix_epoch + 4294967295LL * second},
        {unix_epoch + 1700000000LL * second + 1234567, unix_epoch + 1700000000LL * second + 1234567},
    };
    temp_dir dir;
    write_bytes(dir / "source", "x");
    write_bytes(dir / "frame", "y");
    for (const auto& [source, copied] : cases) {
        write_time(dir / "source", source);
        copy_modification_time(dir / "source", dir / "frame");
        EXPECT_EQ(read_time(dir / "frame"), copied) << source;
        EXPECT_EQ(read_time(dir / "source"), source);
    }
}

// PATH is split on ';' (an entry may be quoted), programs are found with
// PATHEXT's .exe and .com in its order, and never as .bat or .cmd, which
// would run through the command interpreter.
TEST(Win32Programs, PathSearchWithPathext) {
    temp_dir dir;
    make_directory(dir / "one");
    make_directory(dir / "two;three");
    write_bytes(dir / "one\\tool.bat", "@echo off");
    write_bytes(dir / "one\\tool.cmd", "@echo off");
    write_bytes(dir / "two;three\\tool.exe", "MZ");
    write_bytes(dir / "two;three\\Tool.Com", "MZ");
    wchar_t saved_path[32768];
    wchar_t saved_ext[32768];
    DWORD had_path = GetEnvironmentVariableW(L"PATH", saved_path, 32768);
    DWORD had_ext = GetEnvironmentVariableW(L"PATHEXT", saved_ext, 32768);
    std::string path = dir / "one" + ";\"" + dir / "two;three" + "\";";
    SetEnvironmentVariableA("PATH", path.c_str());
    SetEnvironmentVariableA("PATHEXT", ".BAT;.CMD;.EXE;.COM");
    std::vector<std::string> found = programs_on_path("tool");
    // Found under the names that the files have, whatever PATHEXT's case.
    EXPECT_EQ(found, (std::vector<std::string>{dir / "two;three\\tool.exe", dir / "two;three\\Tool.Com"}));
    EXPECT_TRUE(programs_on_path("other").empty());
    program_choice choice = choose_program("convert");
    EXPECT_EQ(choice.path, "");
    // No tools folder stands beside the test: PATH is all there is.
    EXPECT_EQ(choice.problem.rfind("neither convert nor magick was found in ", 0), 0u) << choice.problem;
    EXPECT_NE(choice.problem.find("\\tools\\ or on PATH; the reelpack zip brings convert.exe in its tools folder"),
              std::string::npos)
        << choice.problem;
    write_bytes(dir / "one\\magick.exe", "MZ");
    choice = choose_program("convert");
    EXPECT_EQ(choice.name, "magick");
    EXPECT_EQ(choice.path, dir / "one\\magick.exe");
    SetEnvironmentVariableW(L"PATH", had_path ? saved_path : nullptr);
    SetEnvironmentVariableW(L"PATHEXT", had_ext ? saved_ext : nullptr);
}

// The release's tools folder beside the running .exe comes before PATH;
// a directory there is no program, and a file missing there is looked for
// on PATH.
TEST(Win32Programs, TheBundledToolsComeFirst) {
    wchar_t own[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_GT(n, 0u);
    fs::path tools = fs::path(std::wstring(own, own + n)).parent_path() / "tools";
    ASSERT_FALSE(fs::exists(tools)) << "a tools folder is left beside the test: " << tools.string();
    temp_dir dir;
    make_directory(dir / "path");
    write_bytes(dir / "path\\convert.exe", "MZ");
    write_bytes(dir / "path\\gzip.exe", "MZ");
    wchar_t saved_path[32768];
    DWORD had_path = GetEnvironmentVariableW(L"PATH", saved_path, 32768);
    SetEnvironmentVariableA("PATH", (dir / "path").c_str());
    fs::create_directories(tools / "gzip.exe");  // a directory, not a program
    {
        std::ofstream(tools / "convert.exe") << "MZ";
        std::ofstream(tools / "DejaVuSans.ttf") << "font";
    }
    const std::string bundled = tools.string() + "\\";
    program_choice choice = choose_program("convert");
    EXPECT_EQ(choice.name, "convert");
    EXPECT_EQ(choice.path, bundled + "convert.exe");
    EXPECT_EQ(choose_program("gzip").path, dir / "path\\gzip.exe");
    EXPECT_EQ(bundled_file("DejaVuSans.ttf"), bundled + "DejaVuSans.ttf");
    EXPECT_EQ(bundled_file("missing.ttf"), "");
    EXPECT_EQ(program_places(), "in " + bundled + " or on PATH");
    fs::remove_all(tools);
    EXPECT_EQ(choose_program("convert").path, dir / "path\\convert.exe");
    SetEnvironmentVariableW(L"PATH", had_path ? saved_path : nullptr);
}

TEST(Win32Programs, TheSystemFolderIsKnown) {
    wchar_t system[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string folder(system, system + n);  // ASCII under wine and Windows
    EXPECT_TRUE(in_system_folder(folder + "\\convert.exe"));
    EXPECT_TRUE(in_system_folder(folder + "\\..\\System32\\convert.exe"));
    EXPECT_FALSE(in_system_folder("C:\\Program Files\\ImageMagick\\convert.exe"));
}

// A child's standard output reaches the run through the pipe, whole, and
// the pipe ends when the child does: the child is this test binary, copied
// into a folder of its own on PATH, listing its own test; the free space of
// a folder is known.
TEST(Win32Programs, OutputPipeAndFreeSpace) {
    temp_dir dir;
    wchar_t self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_TRUE(CopyFileW(self, fs::u8path(dir / "lister.exe").wstring().c_str(), TRUE));
    wchar_t saved_path[32768];
    DWORD had_path = GetEnvironmentVariableW(L"PATH", saved_path, 32768);
    SetEnvironmentVariableA("PATH", dir.path.c_str());
    std::string seen;
    program_outcome outcome = run_tool_reading_output(
        "lister", {"--gtest_list_tests", "--gtest_filter=Win32Programs.OutputPipeAndFreeSpace"},
        std::chrono::milliseconds(20), [&](const std::string& text) { seen += text; });
    SetEnvironmentVariableW(L"PATH", had_path ? saved_path : nullptr);
    EXPECT_TRUE(succeeded(outcome)) << describe_outcome(outcome);
    EXPECT_NE(seen.find("Win32Programs."), std::string::npos) << seen;
    EXPECT_NE(seen.find("OutputPipeAndFreeSpace"), std::string::npos) << seen;
    auto free = free_space(dir.path);
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
}

}  // namespace
}  // namespace reelpack
