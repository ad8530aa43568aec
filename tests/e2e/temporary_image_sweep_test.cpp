// The sweep of temporary images that killed runs left, with the real
// programs: it removes only what it can prove a run of reelpack made, and
// names once what it leaves of that name shape; and a source of any input
// type whose name has that shape is refused before anything is done.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/identity_suffix.h"
#include "files/new_file.h"
#include "image/image_format.h"
#include "support/e2e.h"
#include "support/fault.h"

namespace {

using namespace e2e;

const std::string temporary_prefix = ".boot_animation.img.";
// A raw frame of the screen's strip, which the console shows as meant.
const std::size_t raw_frame_size = 960 * 128 * 4;

// Gives the entry at dir/scratch (no link followed) the temporary image's
// name that ends in the six characters made from its own index, as a run
// of reelpack names its temporary image, and returns that name.
std::string give_identity_name(const fs::path& dir, const std::string& scratch) {
    struct stat info;
    if (::lstat((dir / scratch).c_str(), &info) != 0) return "";
    std::string name = temporary_prefix + reelpack::identity_suffix({static_cast<std::uint64_t>(info.st_dev),
                                                                     static_cast<std::uint64_t>(info.st_ino)});
    fs::rename(dir / scratch, dir / name);
    return name;
}

// A header as the image stage writes it first.
std::string image_header(bool compressed) {
    reelpack::image_header header;
    header.compress = compressed ? 1 : 0;
    auto bytes = reelpack::encode_image_header(header);
    return std::string(bytes.begin(), bytes.end());
}

// A temporary image made exactly as a run makes it, by a process that is
// then killed (SIGKILL) after the header and part of a record: the name of
// what it leaves.
std::string temporary_image_of_a_killed_writer(const fs::path& dir) {
    return fault::temporary_of_a_killed_writer(dir / "boot_animation.img",
                                               image_header(false) + std::string("\x10\x00\x00\x00partial", 11));
}

// One directory holds every kind of file of the temporary image's name
// shape; one run removes exactly those that a killed run of reelpack left,
// leaves the rest byte for byte, and names them in one warning after its
// last line. Names of other shapes are not even mentioned.
TEST(TemporaryImageSweep, RemovesOnlyWhatItCanProveAndNamesTheRestOnce) {
    scratch_dir dir;
    write_file(dir / "r0", random_bytes(raw_frame_size, 1));
    write_file(dir / "r1", random_bytes(raw_frame_size, 2));

    // What a killed run leaves: these go.
    std::vector<std::string> abandoned;
    abandoned.push_back(temporary_image_of_a_killed_writer(dir.path));
    write_file(dir / "scratch", "");
    abandoned.push_back(give_identity_name(dir.path, "scratch"));  // killed before its first byte
    write_file(dir / "scratch", image_header(true).substr(0, 5));
    abandoned.push_back(give_identity_name(dir.path, "scratch"));  // killed within the header
    write_file(dir / "scratch", image_header(true) + std::string("\x20\x00\x00\x00\x1f\x8b", 6));
    abandoned.push_back(give_identity_name(dir.path, "scratch"));
    for (const auto& name : abandoned) ASSERT_EQ(name.rfind(temporary_prefix, 0), 0u) << name;

    // What reelpack cannot prove its own: these stay and are named.
    std::vector<std::string> kept = {".boot_animation.img.backup", ".boot_animation.img.Ab12Cd",
                                     ".boot_animation.img.000000"};
    write_file(dir / ".boot_animation.img.backup", "the user's backup");
    write_file(dir / ".boot_animation.img.Ab12Cd", image_header(false));  // an ending not of its index
    write_file(dir / ".boot_animation.img.000000", "");
    write_file(dir / "scratch", "hello, world");  // the right ending, but no image's start
    kept.push_back(give_identity_name(dir.path, "scratch"));
    write_file(dir / "scratch", image_header(true) + std::string("\x20\x00\x00\x00PK", 6));  // no gzip data
    kept.push_back(give_identity_name(dir.path, "scratch"));
    write_file(dir / "scratch", image_header(false));
    const std::string held = give_identity_name(dir.path, "scratch");  // a writer holds it
    kept.push_back(held);
    fs::create_directory(dir / "scratch");
    kept.push_back(give_identity_name(dir.path, "scratch"));  // a directory
    fs::create_symlink("r0", dir / "scratch");
    kept.push_back(give_identity_name(dir.path, "scratch"));  // a symbolic link
    ASSERT_EQ(::mkfifo((dir / "scratch").c_str(), 0600), 0);
    kept.push_back(give_identity_name(dir.path, "scratch"));  // a FIFO
    for (const auto& name : kept) ASSERT_EQ(name.rfind(temporary_prefix, 0), 0u) << name;

    // Names of other shapes, never looked at.
    for (const char* name : {".boot_animation.img.toolong", ".boot_animation.img.ab12c", "boot_animation.img.Ab12Cd",
                             ".boot_animation.img.ab-12c", ".other.img.abc123"})
        write_file(dir / name, "not a temporary image's name");

    int holder = ::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const snapshot before = take_snapshot(dir.path);
    run_result r = run_reelpack(dir.path, {"-r", "r%d", "-nocompress"});
    ::close(holder);
    ASSERT_EQ(r.status, 0) << r.err;

    std::sort(kept.begin(), kept.end());
    std::string names;
    for (const auto& name : kept) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    EXPECT_EQ(r.err, "reelpack: warning: " + names +
                         " have the name shape of reelpack's temporary image, but reelpack cannot tell that it "
                         "made them, so they stay where they are\n");
    EXPECT_EQ(r.out.substr(r.out.size() - std::string("...done [boot_animation.img]\n").size()),
              "...done [boot_animation.img]\n");

    const snapshot after = take_snapshot(dir.path);
    std::sort(abandoned.begin(), abandoned.end());
    std::string missing;
    for (const auto& name : abandoned) missing += "missing: " + name + "\n";
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), missing);
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

// One such file is named alone; a run that then fails says only what failed.
TEST(TemporaryImageSweep, TheWarningSpeaksOfOneFileAndWaitsForTheRunsSuccess) {
    scratch_dir dir;
    write_file(dir / "r0", random_bytes(raw_frame_size, 1));
    write_file(dir / ".boot_animation.img.backup", "the user's backup");
    snapshot before = take_snapshot(dir.path);
    run_result r = run_reelpack(dir.path, {"-r", "r%d", "-nocompress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "reelpack: warning: \".boot_animation.img.backup\" has the name shape of reelpack's temporary "
                     "image, but reelpack cannot tell that it made it, so it stays where it is\n");
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});

    // The image stage fails on a record that is boot_animation.img itself.
    scratch_dir failing;
    write_file(failing / "boot_animation.img", "earlier image");
    fs::create_hard_link(failing / "boot_animation.img", failing / "r1");
    write_file(failing / "r0", random_bytes(raw_frame_size, 1));
    write_file(failing / ".boot_animation.img.backup", "the user's backup");
    before = take_snapshot(failing.path);
    r = run_reelpack(failing.path, {"-r", "r%d", "-nocompress"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(fault::tool_error_lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(take_snapshot(failing.path), before);
}

// A run killed while it packs leaves its temporary image; the next run
// removes it without a word.
TEST(TemporaryImageSweep, TheImageThatARunKilledWhilePackingLeftIsRemovedByTheNext) {
    fault::become_subreaper();
    scratch_dir dir;
    for (int i = 0; i < 60; ++i) write_file(dir / ("big" + std::to_string(i)), random_bytes(4 << 20, 50 + i));
    const snapshot users = take_snapshot(dir.path);
    run_options options;
    options.cwd = dir.path;
    bool caught = false;
    for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
        fault::started_run run({"-r", "big%d", "-nocompress"}, options);
        if (!fault::wait_for_temp_image(run, dir.path, reelpack::image_header_size + 1)) {
            run.wait();
            fs::remove(dir / "boot_animation.img");
            continue;
        }
        run.signal_tool(SIGKILL);
        fault::run_end end = run.wait();
        caught = !end.exited && end.status == SIGKILL;
        if (!caught) fs::remove(dir / "boot_animation.img");
    }
    ASSERT_TRUE(caught) << "no run could be killed while it packed";
    std::vector<std::string> left = new_entries(users, take_snapshot(dir.path));
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].rfind(temporary_prefix, 0), 0u) << left[0];
    EXPECT_EQ(left[0].size(), temporary_prefix.size() + 6) << left[0];

    for (int i = 1; i < 60; ++i) fs::remove(dir / ("big" + std::to_string(i)));
    write_file(dir / ".boot_animation.img.backup", "the user's backup");
    snapshot before = take_snapshot(dir.path);
    run_result next = run_reelpack(dir.path, {"-r", "big%d", "-nocompress"});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "reelpack: warning: \".boot_animation.img.backup\" has the name shape of reelpack's "
                        "temporary image, but reelpack cannot tell that it made it, so it stays where it is\n" +
                            odd_frames_warning(1, 1, "big0", "", 4 << 20));
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "missing: " + left[0] + "\n");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

// A source whose name has the temporary image's shape (".boot_animation.img."
// and six letters or digits, in any case) is refused, whatever its input
// type and wherever in its series, before any program starts.
TEST(TemporaryImageSweep, ASourceWithTheTemporaryImagesNameShapeIsRefused) {
    struct refused_case {
        std::vector<std::string> args;
        std::vector<std::string> stills;  // made as PNGs
        std::vector<std::string> raws;    // made as raw bytes
        std::string named;                // the name that the refusal quotes
    };
    const std::vector<refused_case> cases = {
        {{"-r", ".boot_animation.img.frame%d"}, {}, {".boot_animation.img.frame0", ".boot_animation.img.frame1"},
         ".boot_animation.img.frame0"},
        {{"-r", ".boot_animation.img.frame%d", "-nocompress"}, {}, {".boot_animation.img.frame0"},
         ".boot_animation.img.frame0"},
        // Frames 0 to 9 have five characters after the dot; frame 10 the shape.
        {{"-r", ".boot_animation.img.abcd%d"},
         {},
         {".boot_animation.img.abcd0", ".boot_animation.img.abcd1", ".boot_animation.img.abcd2",
          ".boot_animation.img.abcd3", ".boot_animation.img.abcd4", ".boot_animation.img.abcd5",
          ".boot_animation.img.abcd6", ".boot_animation.img.abcd7", ".boot_animation.img.abcd8",
          ".boot_animation.img.abcd9", ".boot_animation.img.abcd10"},
         ".boot_animation.img.abcd10"},
        {{"-sp", ".boot_animation.img.abc%03d"}, {".boot_animation.img.abc000", ".boot_animation.img.abc001"}, {},
         ".boot_animation.img.abc000"},
        {{"-p", ".boot_animation.img.abc%03d", "-parallel"}, {".boot_animation.img.abc000"}, {},
         ".boot_animation.img.abc000"},
        {{"-lp", ".BOOT_ANIMATION.IMG.ABC%03d"}, {".BOOT_ANIMATION.IMG.ABC000"}, {}, ".BOOT_ANIMATION.IMG.ABC000"},
        {{"-sp", "sub/.boot_animation.img.abc%03d"}, {"sub/.boot_animation.img.abc000"}, {},
         "sub/.boot_animation.img.abc000"},
    };
    logged_tools tools;
    for (const auto& c : cases) {
        scratch_dir dir;
        fs::create_directory(dir / "sub");
        for (const auto& name : c.stills) {
            make_image(dir / "still.png", 8, 6, 3);
            fs::rename(dir / "still.png", dir / name);
        }
        for (std::size_t i = 0; i < c.raws.size(); ++i) write_file(dir / c.raws[i], random_bytes(200, 9 + i));
        const snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {tools.bin.path};
        run_result r = run_reelpack(dir.path, c.args, options);
        const std::string what = c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, "reelpack: \"" + c.named +
                             "\" has the name shape of reelpack's temporary image (.boot_animation.img.XXXXXX), "
                             "which a run's clean-up may remove as its own; rename it first\n")
            << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(take_snapshot(dir.path), before) << what;
    }
    for (const char* type : {"-g", "-sg", "-lg"}) {
        scratch_dir dir;
        make_gif(dir / "anim.gif", 2, 8, 6);
        fs::rename(dir / "anim.gif", dir / ".boot_animation.img.anim01");
        const snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {tools.bin.path};
        run_result r = run_reelpack(dir.path, {type, ".boot_animation.img.anim01"}, options);
        EXPECT_EQ(r.status, 1) << type;
        EXPECT_EQ(r.err, "reelpack: \".boot_animation.img.anim01\" has the name shape of reelpack's temporary image "
                         "(.boot_animation.img.XXXXXX), which a run's clean-up may remove as its own; rename it "
                         "first\n")
            << type;
        EXPECT_EQ(take_snapshot(dir.path), before) << type;
    }
    EXPECT_FALSE(fs::exists(tools.log)) << "a program was started";

    // Names of other shapes are sources like any other.
    scratch_dir dir;
    write_file(dir / ".boot_animation.img.fr0", random_bytes(raw_frame_size, 1));
    make_gif(dir / "anim.gif", 2, 8, 6);
    fs::rename(dir / "anim.gif", dir / ".boot_animation.img.anim012");
    snapshot before = take_snapshot(dir.path);
    run_result raw = run_reelpack(dir.path, {"-r", ".boot_animation.img.fr%d", "-nocompress"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    run_result gif = run_reelpack(dir.path, {"-g", ".boot_animation.img.anim012"});
    EXPECT_EQ(gif.status, 0) << gif.err;
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

}  // namespace
