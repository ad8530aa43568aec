// End-to-end: what reelinspect checks before it draws a preview. A contact
// sheet of every frame takes more columns where rows of 4 would pass the
// limits of the real convert (lowered here through ImageMagick's
// MAGICK_*_LIMIT variables, which convert -list resource reports and
// convert itself keeps to), and is refused up front, with the most frames
// that fit, where no columns bring it within them. A missing font (hidden
// in a mount namespace from reelinspect and convert alike) and a missing
// directory are refused before any frame is drawn or extracted. Each run
// has a deadline of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/e2e.h"
#include "support/inspect_fixtures.h"

namespace {

using namespace e2e;
using namespace inspect_fixtures;
using namespace std::chrono_literals;

using words = std::vector<std::string>;

// Runs program with args (argv[0] included) and waits at most limit; a run
// that has not ended by then is killed and fails the test.
run_result run_until(const std::string& program, const words& args, const run_options& options,
                     std::chrono::seconds limit = 180s) {
    scratch_dir capture;
    const pid_t pid = start(program, args, options, capture.path);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << program << " did not end within " << limit.count() << " s";
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    run_result r;
    r.exited = WIFEXITED(status);
    r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    if (fs::exists(capture / "out.txt")) r.out = read_file(capture / "out.txt");
    if (fs::exists(capture / "err.txt")) r.err = read_file(capture / "err.txt");
    return r;
}

run_result reelinspect(const scratch_dir& dir, words args, run_options options = {}) {
    args.insert(args.begin(), REELINSPECT_BINARY);
    options.cwd = dir.path;
    return run_until(REELINSPECT_BINARY, args, options);
}

// The colour of strip n: no two of the first 256 alike.
std::string strip_colour(int n) { return {static_cast<char>((40 + n * 5) % 256), 90, static_cast<char>(200)}; }

// A compressed image of count raw 960x128 strips, each of its own colour.
std::string strips_image(int count) {
    std::vector<std::string> records;
    for (int n = 0; n < count; ++n) {
        std::string frame;
        frame.reserve(960 * 128 * 4);
        for (int i = 0; i < 960 * 128; ++i) frame += strip_colour(n) + '\xff';
        records.push_back(gzip_member(frame));
    }
    return image(records, 1);
}

// A picture's width, height and 8-bit RGB pixels, by the real convert.
struct rgb_picture {
    int width = 0, height = 0;
    std::string bytes;
    std::string at(int x, int y) const { return bytes.substr((static_cast<std::size_t>(y) * width + x) * 3, 3); }
};

rgb_picture rgb_of(const fs::path& picture) {
    run_result size = run_until("/usr/bin/identify", {"identify", "-format", "%w %h", picture.string()}, {});
    if (!size.exited || size.status != 0) throw std::runtime_error("identify failed: " + size.err);
    rgb_picture p;
    std::sscanf(size.out.c_str(), "%d %d", &p.width, &p.height);
    scratch_dir out;
    run_result r =
        run_until("/usr/bin/convert", {"convert", picture.string(), "-depth", "8", (out / "p.rgb").string()}, {});
    if (!r.exited || r.status != 0) throw std::runtime_error("convert failed: " + r.err);
    p.bytes = read_file(out / "p.rgb");
    if (p.bytes.size() != static_cast<std::size_t>(p.width) * p.height * 3)
        throw std::runtime_error("unexpected picture size");
    return p;
}

// A strip's tile: 240x32 over an 18-row label, in a border of 2.
constexpr int tile_w = 244, tile_h = 54;

const std::string limits_hint =
    "reelinspect: hint: leave out --all for a sheet of 32 frames spread over the image, or for an animated GIF (a "
    "name ending in .gif) of the first 1000\n";

TEST(InspectSheetLimits, TheSheetOfEveryFrameTakesMoreColumnsOnlyWhereConvertNeedsThem) {
    struct fit_case {
        const char* what;
        std::map<std::string, std::string> env;
        int frames;
        int columns;
        bool asks;  // convert -list resource runs first
    };
    const fit_case cases[] = {
        // 25 rows of 4 are 1350 high: within Debian's 16000.
        {"Debian's limits", {}, 100, 4, true},
        // Rows of 4 would pass 1300; 20 rows of 5 are 1080 high.
        {"1300 high", {{"MAGICK_HEIGHT_LIMIT", "1300"}}, 100, 5, true},
        // The most that the refusals below name do fit.
        {"92 in 1000x1300", {{"MAGICK_WIDTH_LIMIT", "1000"}, {"MAGICK_HEIGHT_LIMIT", "1300"}}, 92, 4, false},
        {"15 in 4 MiB", {{"MAGICK_MEMORY_LIMIT", "4MiB"}, {"MAGICK_DISK_LIMIT", "4MiB"}}, 15, 4, false},
    };
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir, bin;
        const fs::path log = bin / "calls.log";
        write_logging_fakes(bin.path, log);
        write_file(dir / "img", strips_image(c.frames));
        const snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {bin.path};
        options.env = c.env;
        run_result r = reelinspect(dir, {"img", "--all", "--preview", "sheet.png"}, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\npreview: sheet.png, a contact sheet of " + std::to_string(c.frames) + " frames\n"),
                  std::string::npos)
            << r.out;
        const std::vector<words> calls = read_call_log(log, "convert");
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.frames) + 1 + (c.asks ? 1 : 0));
        EXPECT_EQ(calls.front() == (words{"-list", "resource"}), c.asks);

        // Every tile where its column and row put it.
        const rgb_picture p = rgb_of(dir / "sheet.png");
        EXPECT_EQ(p.width, c.columns * tile_w);
        EXPECT_EQ(p.height, (c.frames + c.columns - 1) / c.columns * tile_h);
        for (int n = 0; n < c.frames; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(p.at(n % c.columns * tile_w + 120, n / c.columns * tile_h + 18), strip_colour(n));
        }
        const snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), words{"sheet.png"});
    }
}

TEST(InspectSheetLimits, ASheetThatCannotFitIsRefusedBeforeAnyFrameIsDrawn) {
    struct refusal_case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string limits;  // as convert -list resource gives them
        int most;
    };
    const refusal_case cases[] = {
        // 4 columns of 244 within 995 (1KP, less what its rounding may have
        // added); 23 rows of 54 within 1293.
        {"too high for 4 columns, too narrow for 5",
         {{"MAGICK_WIDTH_LIMIT", "1000"}, {"MAGICK_HEIGHT_LIMIT", "1300"}},
         "Width 1KP, Height 1.3KP, Area 128MP, Memory 256MiB, Disk 1GiB",
         92},
        // Two fifths of 4 MiB at 8 bytes a pixel hold 15 tiles of 244x54, in
        // 3 rows of 5.
        {"too many pixels",
         {{"MAGICK_MEMORY_LIMIT", "4MiB"}, {"MAGICK_DISK_LIMIT", "4MiB"}},
         "Width 16KP, Height 16KP, Area 128MP, Memory 4MiB, Disk 4MiB",
         15},
    };
    const std::string image_bytes = strips_image(100);
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir, bin;
        const fs::path log = bin / "calls.log";
        write_logging_fakes(bin.path, log);
        write_file(dir / "img", image_bytes);
        const snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {bin.path};
        options.env = c.env;
        run_result r = reelinspect(dir, {"img", "--extract", "out", "--all", "--preview", "sheet.png"}, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "reelinspect: a contact sheet of all 100 frames is larger than convert can draw here (its "
                         "limits: " + c.limits + "); at most " + std::to_string(c.most) +
                             " of these frames fit on one\n" + limits_hint);
        EXPECT_NE(r.out.find("\nverdict: well-formed; the console can play it\n"), std::string::npos) << r.out;
        // convert was asked for its limits and drew nothing; nothing was
        // extracted.
        EXPECT_EQ(read_call_log(log, "convert"), (std::vector<words>{{"-list", "resource"}}));
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// Runs args (argv[0] a program on PATH) in a mount namespace of its own
// where the system's font folders are empty, with HOME (and so ~/.fonts)
// at home and XDG_DATA_HOME and XDG_CACHE_HOME below it: neither
// reelinspect nor convert finds a font there but what the test puts under
// home. The system's font cache is hidden too, so that what the font
// configuration writes there stays in the namespace.
run_result run_without_fonts(const scratch_dir& dir, const fs::path& home, const words& args) {
    words command = {"unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                     "for d in /usr/share/fonts /usr/local/share/fonts /var/cache/fontconfig; do "
                     "if [ -d \"$d\" ]; then mount -t tmpfs none \"$d\" || exit 99; fi; done; exec \"$@\"",
                     "sh"};
    command.insert(command.end(), args.begin(), args.end());
    run_options options;
    options.cwd = dir.path;
    options.env = {{"HOME", home.string()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()}};
    return run_until("/usr/bin/unshare", command, options);
}

run_result reelinspect_without_fonts(const scratch_dir& dir, const fs::path& home, words args) {
    args.insert(args.begin(), REELINSPECT_BINARY);
    return run_without_fonts(dir, home, args);
}

TEST(InspectSheetLimits, AMissingFontIsNamedWithItsPackageBeforeAnyFrameIsDrawn) {
    const fs::path installed = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::is_regular_file(installed)) << "install fonts-dejavu-core for this test";
    scratch_dir dir, home;
    write_file(dir / "img", strips_image(2));
    const snapshot before = take_snapshot(dir.path);

    // reelinspect runs there (without arguments it gives its usage text)...
    run_result control = reelinspect_without_fonts(dir, home.path, {});
    ASSERT_TRUE(control.exited && control.status == 2)
        << "cannot run reelinspect in a mount namespace of its own here (unshare of util-linux, with user "
           "namespaces allowed): status "
        << control.status << ": " << control.err;
    // ...and the namespace hides the font from convert too: the situation is real.
    run_result label = run_without_fonts(dir, home.path, {"convert", "-font", "DejaVu-Sans", "label:x", "null:"});
    EXPECT_NE(label.status, 0) << "convert still found DejaVu-Sans";

    for (const words& extra : {words{}, words{"--extract", "out"}}) {
        SCOPED_TRACE(extra.empty() ? "preview" : "extract and preview");
        words args = {"img"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--preview", "sheet.png"});
        run_result r = reelinspect_without_fonts(dir, home.path, args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "reelinspect: the contact sheet's text needs the font DejaVu Sans (DejaVuSans.ttf), which is not "
                  "installed\nreelinspect: hint: install the Debian package fonts-dejavu-core, or preview as an "
                  "animated GIF (a name ending in .gif), which has no text\n");
        EXPECT_NE(r.out.find("\nverdict: well-formed; the console can play it\n"), std::string::npos) << r.out;
        EXPECT_EQ(take_snapshot(dir.path), before);
    }

    // The animated GIF has no text and needs no font.
    run_result gif = reelinspect_without_fonts(dir, home.path, {"img", "--preview", "anim.gif"});
    EXPECT_EQ(gif.status, 0) << gif.err;
    EXPECT_EQ(gif.err, "");
    EXPECT_TRUE(fs::is_regular_file(dir / "anim.gif"));
    fs::remove(dir / "anim.gif");

    // The font in the user's own folder: reelinspect and convert find it.
    fs::create_directories(home / ".fonts");
    fs::copy_file(installed, home / ".fonts" / "DejaVuSans.ttf");
    run_result sheet = reelinspect_without_fonts(dir, home.path, {"img", "--preview", "sheet.png"});
    EXPECT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_EQ(sheet.err, "");
    EXPECT_TRUE(fs::is_regular_file(dir / "sheet.png"));
    fs::remove(dir / "sheet.png");
    EXPECT_EQ(take_snapshot(dir.path), before);
}

TEST(InspectSheetLimits, APreviewInAMissingDirectoryIsRefusedInTheUsersWords) {
    struct directory_case {
        std::string target;
        std::string problem;  // "" for a preview that is written
    };
    const directory_case cases[] = {
        {"nodir/x.gif", "there is no directory \"nodir\""},
        {"nodir/deeper/x.png", "there is no directory \"nodir/deeper\""},
        {"afile/x.png", "\"afile\" is not a directory"},
        {"sub/x.gif", ""},
        {"sub//x.png", ""},
    };
    for (const directory_case& c : cases) {
        SCOPED_TRACE(c.target);
        scratch_dir dir, bin;
        const fs::path log = bin / "calls.log";
        write_logging_fakes(bin.path, log);
        write_file(dir / "img", strips_image(2));
        write_file(dir / "afile", "not a directory");
        fs::create_directory(dir / "sub");
        const snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {bin.path};
        run_result r = reelinspect(dir, {"img", "--extract", "out", "--preview", c.target}, options);
        EXPECT_TRUE(r.exited);
        if (!c.problem.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "reelinspect: cannot write the preview \"" + c.target + "\": " + c.problem + "\n");
            // Nothing extracted, and convert never ran.
            EXPECT_EQ(read_call_log(log, "convert"), std::vector<words>{});
            EXPECT_EQ(take_snapshot(dir.path), before);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const snapshot after = take_snapshot(dir.path);
            EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
            EXPECT_TRUE(fs::is_regular_file(dir / c.target));
        }
    }
}

}  // namespace
