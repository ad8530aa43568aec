// The packaging: the man pages format without a warning and document every
// word of the command lines, the bash completion parses and completes them,
// `cmake --install` gives working tools, and the Debian package holds the
// expected files (stripped tools, the license as its copyright file, a
// changelog), depends on what the tools start, and passes lintian without
// an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "cli/command_line_words.h"
#include "inspect/inspect_words.h"
#include "support/e2e.h"
#include "version.h"

namespace {

using namespace e2e;

const fs::path source_dir = REELPACK_SOURCE_DIR;
const fs::path build_dir = REELPACK_BUILD_DIR;
const std::string project_version = REELPACK_VERSION;

#ifdef REELPACK_WITH_INSPECT
constexpr bool with_inspect = true;
#else
constexpr bool with_inspect = false;
#endif

// Every word of reelpack's command line, from the parser's own table. The
// usage text lists the short input types and the flags; "-parallel" and the
// resize flags are flags that it does not list.
std::vector<std::string> words_of_input_types() {
    std::vector<std::string> words;
    for (const reelpack::input_type_word& t : reelpack::input_type_words()) words.push_back(t.word);
    return words;
}
// The flags (value flags aside) whose scope is scope.
std::vector<std::string> flags_of_scope(reelpack::flag_scope scope) {
    std::vector<std::string> words;
    for (const reelpack::flag_word& f : reelpack::flag_words())
        if (f.scope == scope) words.push_back(f.word);
    return words;
}
const std::vector<std::string> input_types = words_of_input_types();
const std::vector<std::string> plain_flags = flags_of_scope(reelpack::flag_scope::every);
// The flags that act only when the input type resizes the frames.
const std::vector<std::string> resize_flags = flags_of_scope(reelpack::flag_scope::resizing);
const std::vector<std::string> reelpack_flags = [] {
    std::vector<std::string> all = plain_flags;
    all.insert(all.end(), resize_flags.begin(), resize_flags.end());
    return all;
}();
// The flags that take a value, as the page tags them: "-fps=N" for a GIF or
// a video, the window for a video.
const std::vector<std::string> value_flags = [] {
    std::vector<std::string> words;
    for (const reelpack::value_flag_word& f : reelpack::value_flag_words())
        words.push_back(std::string(f.name) + "=" + f.placeholder);
    return words;
}();
// The words that stand alone: reelpack answers them instead of packing.
const std::vector<std::string> reelpack_answers(reelpack::answer_words().begin(), reelpack::answer_words().end());
// reelinspect's options, as its usage text lists them: all but "--".
const std::vector<std::string> inspect_options = [] {
    std::vector<std::string> words;
    for (const reelinspect::inspect_option_word& w : reelinspect::inspect_option_words)
        if (w.option != reelinspect::inspect_option::end_of_options) words.push_back(w.word);
    return words;
}();

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    ADD_FAILURE() << name << " is not on PATH; scripts/deps.sh test installs it";
    return "/nonexistent/" + name;
}

// CPack stages and strips the whole build, and lintian unpacks and reads
// the package: on a loaded machine either can take minutes.
run_options slow_tool_options() {
    run_options options;
    options.deadline = std::chrono::seconds{400};
    return options;
}

run_options in_dir(const fs::path& dir) {
    run_options options;
    options.cwd = dir;
    return options;
}

run_result run_tool(const std::string& name, std::vector<std::string> args, run_options options = {}) {
    std::string program = name.find('/') == std::string::npos ? find_on_path(name) : name;
    args.insert(args.begin(), program);
    return run(program, args, options);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

// The words that a usage text lists: for each line that starts with
// indent blanks and then one of the leads, the word up to the first
// character that ends it.
std::vector<std::string> listed_words(const std::string& usage, std::size_t indent, const std::string& leads,
                                      const std::string& ends) {
    std::vector<std::string> words;
    for (const std::string& line : lines_of(usage)) {
        if (line.size() <= indent || line.find_first_not_of(' ') != indent || leads.find(line[indent]) == std::string::npos) continue;
        std::size_t end = line.find_first_of(ends, indent);
        if (end != std::string::npos) words.push_back(line.substr(indent, end - indent));
    }
    return words;
}

// The blank-separated fields of a line.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// A rendered man page documents a word when a line, indented, starts with
// it: the tag of its entry in an option or status list.
bool documents(const std::string& rendered, const std::string& word) {
    for (const std::string& line : lines_of(rendered)) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == 0 || start == std::string::npos) continue;
        if (line.compare(start, word.size(), word) != 0) continue;
        std::size_t end = start + word.size();
        if (end == line.size() || line[end] == ' ') return true;
    }
    return false;
}

// The lines of one section of a rendered page, its heading excluded.
std::string section_of(const std::string& rendered, const std::string& heading) {
    std::string text;
    bool inside = false;
    for (const std::string& line : lines_of(rendered)) {
        bool is_heading = !line.empty() && line[0] != ' ';
        if (is_heading) inside = line == heading;
        else if (inside) text += line + "\n";
    }
    return text;
}

// Renders a man page (source or installed, compressed or not) with man -l.
run_result render_page(const fs::path& page) {
    run_options options;
    options.env = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C.UTF-8"}};
    return run_tool("man", {"--warnings=w", "-l", page.string()}, options);
}

struct page_words {
    fs::path page;
    std::string name_line;  // the NAME section's line, as rendered
    std::vector<std::string> words;
    std::vector<std::string> statuses;
};

std::vector<page_words> page_table(const fs::path& man_dir, const std::string& suffix) {
    std::vector<std::string> reelpack_words = input_types;
    reelpack_words.insert(reelpack_words.end(), reelpack_flags.begin(), reelpack_flags.end());
    reelpack_words.insert(reelpack_words.end(), reelpack_answers.begin(), reelpack_answers.end());
    reelpack_words.insert(reelpack_words.end(), value_flags.begin(), value_flags.end());
    return {
        {man_dir / ("reelpack.1" + suffix),
         "reelpack - build a boot animation image from a GIF, a video clip, still images or raw frames", reelpack_words,
         {"0", "1", "255"}},
        {man_dir / ("reelinspect.1" + suffix),
         "reelinspect - check a boot animation image and show, extract or preview", inspect_options,
         {"0", "1", "2"}},
    };
}

// Checks that a page renders with no warning and documents its words.
void check_page(const page_words& p) {
    SCOPED_TRACE(p.page.string());
    run_result r = render_page(p.page);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string name = section_of(r.out, "NAME");
    // Collapse the wrapped NAME line to one.
    std::string joined;
    for (const std::string& field : fields_of(name)) joined += (joined.empty() ? "" : " ") + field;
    name = joined;
    EXPECT_NE(name.find(p.name_line), std::string::npos) << name;
    for (const std::string& word : p.words) EXPECT_TRUE(documents(r.out, word)) << word << " is not documented";
    std::string statuses = section_of(r.out, "EXIT STATUS");
    for (const std::string& status : p.statuses)
        EXPECT_TRUE(documents(statuses, status)) << "exit status " << status << " is not documented";
}

TEST(ManPages, FormatWithoutWarningsAndDocumentEveryWordAndStatus) {
    for (const page_words& p : page_table(source_dir / "man", "")) {
        SCOPED_TRACE(p.page.string());
        run_result r = run_tool("groff", {"-man", "-ww", "-z", p.page.string()});
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        check_page(p);
    }
}

// The pages' .TH line carries the version of project() in CMakeLists.txt,
// which the tools print for --version and the package is named by.
TEST(ManPages, CarryTheProjectVersion) {
    for (const page_words& p : page_table(source_dir / "man", "")) {
        SCOPED_TRACE(p.page.string());
        std::string th;
        for (const std::string& line : lines_of(read_file(p.page)))
            if (line.rfind(".TH ", 0) == 0) th = line;
        EXPECT_NE(th.find(" \"reelpack " REELPACK_VERSION "\" "), std::string::npos) << th;
    }
}

TEST(ManPages, ListTheWordsAndStatusesThatTheToolsThemselvesList) {
    // reelpack's usage text: "  -r: raw", "  -noloop: ...". Each listed
    // word must be one that the page and the completion know.
    scratch_dir dir;
    run_result usage = run_tool(reelpack_binary(), {}, in_dir(dir.path));
    EXPECT_EQ(usage.status, 255);
    std::vector<std::string> listed = listed_words(usage.out, 2, "-", ":");
    EXPECT_GE(listed.size(), 7u) << usage.out;
    std::set<std::string> known(input_types.begin(), input_types.end());
    known.insert(reelpack_flags.begin(), reelpack_flags.end());
    for (const std::string& word : listed) EXPECT_TRUE(known.count(word)) << word << " is new to the packaging";
    EXPECT_EQ(take_snapshot(dir.path), snapshot{});

    if (!with_inspect) return;
    // reelinspect's usage text lists its options and its exit statuses.
    fs::path inspect = build_dir / "reelinspect";
    run_result help = run_tool(inspect.string(), {"--help"}, in_dir(dir.path));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(sorted(listed_words(help.out, 2, "-", " ")), sorted(inspect_options)) << help.out;
    std::string statuses = help.out.substr(std::min(help.out.find("exit status"), help.out.size()));
    EXPECT_EQ(listed_words(statuses, 2, "0123456789", " "), page_table(source_dir / "man", "")[1].statuses);
}

// Runs the completion function that the script registers for the first
// word, with the cursor on the last word, in dir; returns COMPREPLY sorted.
std::vector<std::string> complete(const fs::path& script, const fs::path& dir, const std::vector<std::string>& words) {
    scratch_dir driver_dir;
    write_file(driver_dir / "driver.sh",
               "source \"$1\" || exit 3\n"
               "shift\n"
               "COMP_WORDS=(\"$@\")\n"
               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
               "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
               "COMP_POINT=${#COMP_LINE}\n"
               "registered=$(complete -p \"$1\") || exit 4\n"
               "func=${registered#*-F }\n"
               "func=${func%% *}\n"
               "\"$func\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\" || exit 5\n"
               "for reply in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$reply\"; done\n");
    std::vector<std::string> args = {"--norc", "--noprofile", (driver_dir / "driver.sh").string(), script.string()};
    args.insert(args.end(), words.begin(), words.end());
    run_result r = run_tool("bash", args, in_dir(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return sorted(lines_of(r.out));
}

std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Checks the completion script at path: it parses, registers both tools and
// completes each position.
void check_completion(const fs::path& script) {
    SCOPED_TRACE(script.string());
    run_result parsed = run_tool("bash", {"-n", script.string()});
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.err, "");

    scratch_dir dir;
    write_file(dir / "anim.gif", "GIF89a");
    write_file(dir / "a b.gif", "GIF89a");
    write_file(dir / "x*.png", "png");
    write_file(dir / "-odd.img", "img");
    fs::create_directory(dir / "shots");
    snapshot before = take_snapshot(dir.path);

    using words = std::vector<std::string>;
    const words files = {"-odd.img", "a b.gif", "anim.gif", "shots", "x*.png"};
    std::vector<std::string> inspect_offers = inspect_options;
    inspect_offers.push_back("--");
    struct completion_case {
        words line;
        words offered;
    };
    const completion_case cases[] = {
        {{"reelpack", ""}, [] {
             words offered = input_types;
             offered.insert(offered.end(), reelpack_answers.begin(), reelpack_answers.end());
             return offered;
         }()},
        {{"reelpack", "--"}, reelpack_answers},
        {{"reelpack", "-s"}, {"-sg", "-sp", "-sv"}},
        {{"reelpack", "-l"}, {"-lg", "-lp", "-lv"}},
        {{"reelpack", "-sg", ""}, files},
        {{"reelpack", "-sg", "a"}, {"a b.gif", "anim.gif"}},
        {{"reelpack", "-p", "sh"}, {"shots"}},
        {{"reelpack", "-sg", "anim.gif", ""}, with(reelpack_flags, {"-fps=", "-hold=", "-background=", "-then="})},
        {{"reelpack", "-lp", "img%d.png", "-p"}, {"-parallel", "-pixelart"}},
        // The resize flags only where the input type resizes, the rate
        // with a GIF or a video, the window with a video.
        {{"reelpack", "-r", "raw%d", "-p"}, {"-parallel"}},
        {{"reelpack", "-r", "raw%d", "-t"}, {}},
        {{"reelpack", "-g", "anim.gif", ""}, with(plain_flags, {"-fps=", "-hold=", "-then="})},
        {{"reelpack", "-p", "img%d.png", ""}, with(plain_flags, {"-hold=", "-then="})},
        {{"reelpack", "-v", "clip.mp4", ""}, with(plain_flags, {"-fps=", "-start=", "-duration=", "-hold=", "-then="})},
        {{"reelpack", "-sv", "clip.mp4", "-f"}, {"-fit", "-fps="}},
        {{"reelpack", "-lv", "clip.mp4", "-fps=10", "-f"}, {"-fit"}},
        {{"reelpack", "-sv", "clip.mp4", "-d"}, {"-duration="}},
        // A flag already given is not offered again; of -fit and -crop the
        // last one counts, so the other stays on offer.
        {{"reelpack", "-sg", "anim.gif", "-noloop", "-no"}, {"-nocompress", "-nopreload"}},
        {{"reelpack", "-sp", "img%d.png", "-fit", "-"},
         {"-noloop", "-nocompress", "-nopreload", "-slowmode", "-parallel", "-reverse", "-boomerang", "-crop",
          "-pixelart", "-hold=", "-background=", "-then="}},
        {{"reelpack", "-sg", "anim.gif", "-noloop", "-slowmode", "-nopreload", "-nocompress", "-parallel", "-fit",
          "-crop", "-pixelart", "-fps=12", "-reverse", "-boomerang", "-hold=3", "-background=red", "-then=a.gif", ""},
         {"-then="}},
        {{"reelinspect", ""}, files},
        {{"reelinspect", "-"}, inspect_offers},
        {{"reelinspect", "--s"}, {"--size"}},
        {{"reelinspect", "--size", "640x360", "--s"}, {}},
        {{"reelinspect", "--size", ""}, {"960x128", "960x544"}},
        {{"reelinspect", "--extract", ""}, {"shots"}},
        {{"reelinspect", "--preview", "a"}, {"a b.gif", "anim.gif"}},
        {{"reelinspect", "--player", "a"}, {"a b.gif", "anim.gif"}},
        {{"reelinspect", "--extract", "shots", "an"}, {"anim.gif"}},
        // After "--" a word that begins with "-" is the image.
        {{"reelinspect", "--", "-"}, {"-odd.img"}},
    };
    std::vector<completion_case> all_cases(std::begin(cases), std::end(cases));
    // From the tables: after each input type, exactly the flags that act on
    // it, and the flags that take a value with their '='; after each of
    // reelinspect's options that takes a value, what that value names. A
    // word that the completion lacks fails here.
    for (const reelpack::input_type_word& t : reelpack::input_type_words()) {
        words offered;
        for (const reelpack::flag_word& f : reelpack::flag_words())
            if (reelpack::in_scope(f.scope, t)) offered.push_back(f.word);
        for (const reelpack::value_flag_word& f : reelpack::value_flag_words())
            if (reelpack::in_scope(f.scope, t)) offered.push_back(std::string(f.name) + "=");
        all_cases.push_back({{"reelpack", t.word, "src", ""}, offered});
    }
    // Each word at its place, as typed whole: it and the words it begins.
    auto beginning_with = [](const std::string& typed, const words& among) {
        words found;
        for (const std::string& w : among)
            if (w.rfind(typed, 0) == 0) found.push_back(w);
        return found;
    };
    const words first_words = with(input_types, reelpack_answers);
    for (const std::string& w : first_words) all_cases.push_back({{"reelpack", w}, beginning_with(w, first_words)});
    for (const reelinspect::inspect_option_word& w : reelinspect::inspect_option_words) {
        all_cases.push_back({{"reelinspect", w.word}, beginning_with(w.word, inspect_offers)});
        switch (w.value) {
            case reelinspect::option_value::none:
                break;
            case reelinspect::option_value::directory:
                all_cases.push_back({{"reelinspect", w.word, ""}, {"shots"}});
                break;
            case reelinspect::option_value::file:
                all_cases.push_back({{"reelinspect", w.word, ""}, files});
                break;
            case reelinspect::option_value::frame_size:
                all_cases.push_back({{"reelinspect", w.word, ""}, {"960x128", "960x544"}});
                break;
        }
    }
    for (const completion_case& c : all_cases) {
        std::string label;
        for (const std::string& w : c.line) label += "[" + w + "]";
        SCOPED_TRACE(label);
        EXPECT_EQ(complete(script, dir.path, c.line), sorted(c.offered));
    }
    EXPECT_EQ(take_snapshot(dir.path), before);
}

// The fuzz target's dictionary holds every word of the table, so that the
// fuzzer reaches each row; value flags as "NAME=".
TEST(FuzzDictionary, HoldsEveryWordOfTheCommandLine) {
    std::set<std::string> entries;
    for (const std::string& line : lines_of(read_file(source_dir / "fuzz" / "fuzz_command_line.dict")))
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') entries.insert(line.substr(1, line.size() - 2));
    std::vector<std::string> expected = with(with(input_types, reelpack_flags), reelpack_answers);
    for (const reelpack::value_flag_word& f : reelpack::value_flag_words()) expected.push_back(std::string(f.name) + "=");
    for (const std::string& word : expected) EXPECT_TRUE(entries.count(word)) << word << " is not in the dictionary";
}

TEST(Completion, ParsesAndCompletesInputTypesFilesFlagsAndOptions) {
    check_completion(source_dir / "completion" / "reelpack.bash");
}

// The files that an installation holds below its prefix, and their modes.
struct installed_file {
    std::string path;
    bool executable;
};

std::vector<installed_file> expected_files() {
    std::vector<installed_file> files = {
        {"bin/reelpack", true},
        {"share/bash-completion/completions/reelpack", false},
        {"share/doc/reelpack/README.md", false},
        {"share/doc/reelpack/changelog.gz", false},
        {"share/doc/reelpack/copyright", false},
        {"share/man/man1/reelpack.1.gz", false},
    };
    if (with_inspect) {
        files.push_back({"bin/reelinspect", true});
        files.push_back({"share/bash-completion/completions/reelinspect", false});
        files.push_back({"share/man/man1/reelinspect.1.gz", false});
    }
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return files;
}

std::vector<std::string> expected_paths() {
    std::vector<std::string> paths;
    for (const installed_file& f : expected_files()) paths.push_back(f.path);
    return paths;
}

std::vector<std::string> regular_files_below(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& [name, content] : take_snapshot(root))
        if (content.rfind("file:", 0) == 0) files.push_back(name);
    return sorted(files);
}

const char* const first_usage_start = "\nusage: reelpack -intype filename%d [optional flags]\n";

// Runs the tools installed below root (a prefix, or an unpacked package's
// usr) as a user would: the usage text, a real compressed raw run, and the
// inspector on its image; then opens the installed man pages.
void check_installed_tools(const fs::path& root) {
    SCOPED_TRACE(root.string());
    scratch_dir dir;
    std::string r0 = random_bytes(1000, 1), r1 = random_bytes(37, 2);
    write_file(dir / "r0", r0);
    write_file(dir / "r1", r1);
    snapshot before = take_snapshot(dir.path);

    std::string reelpack = (root / "bin" / "reelpack").string();
    run_result usage = run_tool(reelpack, {}, in_dir(dir.path));
    EXPECT_TRUE(usage.exited);
    EXPECT_EQ(usage.status, 255);
    EXPECT_EQ(usage.out.rfind(first_usage_start, 0), 0u) << usage.out;
    EXPECT_EQ(usage.err, "reelpack: an input type and a source are needed\n");
    run_result version = run_tool(reelpack, {"--version"}, in_dir(dir.path));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "reelpack " REELPACK_VERSION "\n");

    run_result packed = run_tool(reelpack, {"-r", "r%d"}, in_dir(dir.path));
    EXPECT_EQ(packed.status, 0) << packed.err;
    image_contents image = parse_image(read_file(dir / "boot_animation.img"));
    EXPECT_TRUE(image.well_formed);
    EXPECT_EQ(image.last_frame, 1);
    ASSERT_EQ(image.records.size(), 2u);
    EXPECT_EQ(gunzip(image.records[0]), r0);
    EXPECT_EQ(gunzip(image.records[1]), r1);

    if (with_inspect) {
        std::string reelinspect = (root / "bin" / "reelinspect").string();
        run_result help = run_tool(reelinspect, {"--help"}, in_dir(dir.path));
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage: reelinspect", 0), 0u) << help.out;
        run_result report = run_tool(reelinspect, {"boot_animation.img"}, in_dir(dir.path));
        EXPECT_EQ(report.status, 0) << report.out << report.err;
    }
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});

    for (const page_words& p : page_table(root / "share" / "man" / "man1", ".gz"))
        if (with_inspect || p.page.filename() == "reelpack.1.gz") check_page(p);
}

// The paragraphs of a Debian control-style file, each a map of its fields:
// "Name: value" lines (the value may be empty), each continuation line (one
// that starts with a blank) appended to the field's value after a newline,
// with that blank removed.
using paragraph = std::map<std::string, std::string>;

std::vector<paragraph> paragraphs_of(const std::string& text) {
    std::vector<paragraph> paragraphs(1);
    std::string last;
    for (const std::string& line : lines_of(text)) {
        if (line.empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
            continue;
        }
        if (line[0] == ' ') {
            EXPECT_FALSE(last.empty()) << "a continuation line with no field: " << line;
            paragraphs.back()[last].append("\n").append(line, 1);
            continue;
        }
        auto colon = line.find(':');
        EXPECT_NE(colon, std::string::npos) << line;
        if (colon == std::string::npos) continue;
        last = line.substr(0, colon);
        EXPECT_EQ(paragraphs.back().count(last), 0u) << "field given twice: " << line;
        std::size_t value = line.find_first_not_of(' ', colon + 1);
        paragraphs.back()[last] = value == std::string::npos ? "" : line.substr(value);
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

// The gzip header of a file that is to be the same from build to build
// names no file and holds no time (gzip -n).
void expect_no_name_or_time(const std::string& gz, const std::string& label) {
    ASSERT_GE(gz.size(), 10u) << label;
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b") << label;
    EXPECT_EQ(gz[3] & 0x08, 0) << label << " names a file";
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << label << " holds a time";
}

// The copyright file and the changelog below a prefix's share/doc/reelpack.
// The copyright file is LICENSE in Debian's machine-readable format: its
// copyright line as the Copyright field, the rest as the License text, each
// line behind one blank and an empty line as ".". The changelog is a Debian
// changelog of the project's version; the maintainer who signs it is
// returned.
std::string check_doc_files(const fs::path& prefix) {
    fs::path doc = prefix / "share" / "doc" / "reelpack";
    std::vector<paragraph> copyright = paragraphs_of(read_file(doc / "copyright"));
    EXPECT_EQ(copyright.size(), 2u);
    if (copyright.size() != 2) return "";
    EXPECT_EQ(copyright[0]["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    EXPECT_EQ(copyright[0]["Upstream-Name"], "reelpack");
    EXPECT_EQ(copyright[1]["Files"], "*");
    std::string license = copyright[1]["License"];
    const std::string name = "Expat\n";
    EXPECT_EQ(license.rfind(name, 0), 0u) << license;
    license = license.substr(std::min(name.size(), license.size()));
    std::string text;
    for (const std::string& line : lines_of(license)) {
        EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "a blank line in the License field:\n" << license;
        text += (line == "." ? "" : line) + "\n";
    }
    EXPECT_EQ("MIT License\n\nCopyright (c) " + copyright[1]["Copyright"] + "\n\n" + text,
              read_file(source_dir / "LICENSE"));

    std::string changelog_gz = read_file(doc / "changelog.gz");
    expect_no_name_or_time(changelog_gz, "changelog.gz");
    scratch_dir dir;
    write_file(dir / "changelog", gunzip(changelog_gz));
    run_result parsed = run_tool("dpkg-parsechangelog", {"-l", (dir / "changelog").string()});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.err, "");
    std::vector<paragraph> entry = paragraphs_of(parsed.out);
    EXPECT_EQ(entry.size(), 1u) << parsed.out;
    if (entry.empty()) return "";
    EXPECT_EQ(entry[0]["Source"], "reelpack");
    EXPECT_EQ(entry[0]["Version"], project_version);
    EXPECT_FALSE(entry[0]["Date"].empty());
    return entry[0]["Maintainer"];
}

TEST(Install, CmakeInstallIntoAPrefixGivesWorkingToolsPagesAndCompletion) {
    scratch_dir prefix;
    run_result r = run_tool(REELPACK_CMAKE_COMMAND, {"--install", build_dir.string(), "--prefix", prefix.path.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(regular_files_below(prefix.path), expected_paths());
    for (const installed_file& f : expected_files()) {
        SCOPED_TRACE(f.path);
        bool executable = ::access((prefix.path / f.path).c_str(), X_OK) == 0;
        EXPECT_EQ(executable, f.executable);
    }
    check_installed_tools(prefix.path);

    // The installed completion is the script, under each tool's name, and
    // completes from there as well.
    std::string script = read_file(source_dir / "completion" / "reelpack.bash");
    fs::path completions = prefix.path / "share" / "bash-completion" / "completions";
    EXPECT_EQ(read_file(completions / "reelpack"), script);
    if (with_inspect) {
        EXPECT_EQ(read_file(completions / "reelinspect"), script);
    }
    check_completion(completions / "reelpack");
    EXPECT_EQ(read_file(prefix.path / "share" / "doc" / "reelpack" / "README.md"),
              read_file(source_dir / "README.md"));
    EXPECT_FALSE(check_doc_files(prefix.path).empty());
}

// The package names in a Depends field: "a (>= 1), b" gives a and b.
std::set<std::string> depended_packages(const std::string& depends) {
    std::set<std::string> names;
    std::stringstream in(depends);
    for (std::string entry; std::getline(in, entry, ',');) {
        std::vector<std::string> fields = fields_of(entry);
        if (!fields.empty()) names.insert(fields[0]);
    }
    return names;
}

// Builds the Debian package of this build with CPack in out and sets deb
// to it; CPack stages its files in out as well.
void build_deb(const fs::path& out, fs::path& deb) {
    run_result r = run_tool(REELPACK_CPACK_COMMAND,
                            {"--config", (build_dir / "CPackConfig.cmake").string(), "-B", out.string()},
                            slow_tool_options());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    ASSERT_EQ(debs.size(), 1u);
    deb = debs[0];
    EXPECT_EQ(deb.filename().string().rfind("reelpack_" + project_version + "_", 0), 0u) << deb;
}

TEST(DebianPackage, CpackBuildsADebWithTheFilesAndDependsExpected) {
    scratch_dir out;
    fs::path deb_path;
    ASSERT_NO_FATAL_FAILURE(build_deb(out.path, deb_path));
    std::string deb = deb_path.string();

    // The file list: exactly the installation's files, below /usr, owned
    // by root, executable where they should be.
    run_result listing = run_tool("dpkg-deb", {"-c", deb});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::vector<std::string> files;
    for (const std::string& line : lines_of(listing.out)) {
        // mode, owner, size, date, time, path (the names hold no blank)
        std::vector<std::string> f = fields_of(line);
        ASSERT_EQ(f.size(), 6u) << line;
        EXPECT_EQ(f[1], "root/root") << line;
        std::string mode = f[0], path = f[5];
        ASSERT_EQ(path.rfind("./", 0), 0u) << line;
        path = path.substr(2);
        if (mode[0] != '-') continue;
        ASSERT_EQ(path.rfind("usr/", 0), 0u) << line;
        path = path.substr(4);
        files.push_back(path);
        bool executable = path.rfind("bin/", 0) == 0;
        EXPECT_EQ(mode, executable ? "-rwxr-xr-x" : "-rw-r--r--") << line;
    }
    EXPECT_EQ(sorted(files), expected_paths()) << listing.out;

    // The fields: the package, and its dependencies on the programs that
    // the tools start and the libraries that they link.
    run_result fields = run_tool("dpkg-deb", {"-f", deb, "Package", "Version", "Depends", "Recommends", "Maintainer"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    std::map<std::string, std::string> field;
    for (const std::string& line : lines_of(fields.out)) {
        auto colon = line.find(": ");
        if (colon != std::string::npos) field[line.substr(0, colon)] = line.substr(colon + 2);
    }
    EXPECT_EQ(field["Package"], "reelpack");
    EXPECT_EQ(field["Version"], project_version);
    EXPECT_FALSE(field["Maintainer"].empty());
    std::set<std::string> depends = depended_packages(field["Depends"]);
    std::vector<std::string> needed = {"imagemagick", "gzip", "libc6", "libgif7"};
    if (with_inspect) needed.insert(needed.end(), {"zlib1g", "fonts-dejavu-core"});
    for (const std::string& package : needed)
        EXPECT_TRUE(depends.count(package)) << package << " missing from Depends: " << field["Depends"];
    // ffprobe and ffmpeg, for video clips only, are recommended.
    EXPECT_EQ(depended_packages(field["Recommends"]), std::set<std::string>{"ffmpeg"});
    EXPECT_FALSE(depends.count("ffmpeg"));

    // Unpacked, the package's tools and pages work as installed ones do.
    scratch_dir root;
    run_result unpacked = run_tool("dpkg-deb", {"-x", deb, root.path.string()});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    check_installed_tools(root.path / "usr");

    // Its tools are stripped, its compressed files the same from build to
    // build, and the changelog signed by the package's maintainer.
    for (const installed_file& f : expected_files()) {
        fs::path path = root.path / "usr" / f.path;
        if (f.executable) {
            run_result kind = run_tool("file", {"-b", path.string()});
            EXPECT_EQ(kind.status, 0) << kind.err;
            EXPECT_NE(kind.out.find("ELF"), std::string::npos) << f.path << ": " << kind.out;
            EXPECT_NE(kind.out.find(", stripped"), std::string::npos) << f.path << ": " << kind.out;
        }
        if (path.extension() == ".gz") expect_no_name_or_time(read_file(path), f.path);
    }
    EXPECT_EQ(check_doc_files(root.path / "usr"), field["Maintainer"]);
}

// lintian, Debian's package checker, reports no error in the package. Its
// warnings and notes are listed, with the reason for each, in
// docs/packaging.md.
TEST(DebianPackage, LintianFindsNoError) {
    scratch_dir out;
    fs::path deb;
    ASSERT_NO_FATAL_FAILURE(build_deb(out.path, deb));
    run_result r = run_tool("lintian", {"--no-cfg", deb.string()}, slow_tool_options());
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& line : lines_of(r.out + r.err)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

}  // namespace
