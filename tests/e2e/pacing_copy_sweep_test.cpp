// The hidden copies that the pacing of a GIF writes (.frame_N.rgba.XXXXXX)
// are working files: a run killed while it writes them leaves them, and a
// later run removes those that it can prove a run of reelpack made, and
// names once what it leaves of that name shape; a source of that name
// shape is refused before anything is done.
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
#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

// A raw frame of the screen's strip, which the console shows as meant.
const std::size_t raw_frame_size = 960 * 128 * 4;

// Gives the entry at dir/scratch (no link followed) the hidden name of the
// pacing copy of frame, ending in the six characters made from its own
// index, as new_file names it, and returns that name.
std::string give_identity_name(const fs::path& dir, const std::string& scratch, const std::string& frame) {
    struct stat info;
    if (::lstat((dir / scratch).c_str(), &info) != 0) return "";
    std::string name = "." + frame + "." + reelpack::identity_suffix({static_cast<std::uint64_t>(info.st_dev),
                                                                     static_cast<std::uint64_t>(info.st_ino)});
    fs::rename(dir / scratch, dir / name);
    return name;
}

// A copy of frame made exactly as the pacing makes it, by a process that is
// then killed (SIGKILL) part of the way: the name of what it leaves.
std::string copy_of_a_killed_writer(const fs::path& dir, const std::string& frame) {
    return fault::temporary_of_a_killed_writer(dir / frame, random_bytes(1000, 9));
}

// The warning for files of the copies' name shape that stay.
std::string kept_warning(const words& names) {
    std::string list;
    const std::size_t named = std::min<std::size_t>(names.size(), 8);
    for (std::size_t i = 0; i < named; ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("\"" + names[i] + "\"");
    if (named < names.size()) list += " and " + std::to_string(names.size() - named) + " more";
    const bool one = names.size() == 1;
    return "reelpack: warning: " + list + (one ? " has" : " have") +
           " the name shape of the copies that reelpack makes while it paces a GIF, but reelpack cannot tell that it "
           "made " + (one ? "it, so it stays where it is\n" : "them, so they stay where they are\n");
}

// One directory holds every kind of file of the copies' name shape; one
// run, of any input type, removes exactly those that a killed run of
// reelpack left, leaves the rest byte for byte and names them in one
// warning after its last line, by frame number. Names of other shapes are
// not even looked at, even with the right ending.
TEST(PacingCopySweep, RemovesOnlyWhatItCanProveAndNamesTheRestOnce) {
    const std::vector<words> runs = {
        {"-r", "r%d", "-nocompress"},
        {"-lg", "anim.gif", "-fps=20"},
        {"-sv", "clip.mp4"},
    };
    scratch_dir clips;
    video::make_clip(clips / "clip.mp4", "testsrc2=size=64x48:rate=5:duration=0.4",
                     {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    for (const words& args : runs) {
        SCOPED_TRACE(args[0]);
        scratch_dir dir;
        write_file(dir / "r0", random_bytes(raw_frame_size, 1));
        convert_by_hand(dir.path, {"-size", "16x8", "-delay", "20", "xc:red", "-delay", "10", "xc:blue", "anim.gif"});
        fs::copy_file(clips / "clip.mp4", dir / "clip.mp4");

        // What a killed run leaves: these go.
        words abandoned = {copy_of_a_killed_writer(dir.path, "frame_3.rgba"),
                           copy_of_a_killed_writer(dir.path, "frame_2147483647.rgba")};
        write_file(dir / "scratch", "");
        abandoned.push_back(give_identity_name(dir.path, "scratch", "frame_0.rgba"));  // killed before its first byte
        for (const auto& name : abandoned) ASSERT_TRUE(fault::is_pacing_copy(name)) << name;

        // What reelpack cannot prove its own: these stay and are named.
        write_file(dir / ".frame_12.rgba.backup", "the user's backup");
        write_file(dir / ".frame_1.rgba.Ab12Cd", "an ending not of its index");
        write_file(dir / "scratch", "a writer holds it");
        const std::string held = give_identity_name(dir.path, "scratch", "frame_4.rgba");
        fs::create_directory(dir / "scratch");
        const std::string directory = give_identity_name(dir.path, "scratch", "frame_5.rgba");
        fs::create_symlink("r0", dir / "scratch");
        const std::string link = give_identity_name(dir.path, "scratch", "frame_6.rgba");
        ASSERT_EQ(::mkfifo((dir / "scratch").c_str(), 0600), 0);
        const std::string fifo = give_identity_name(dir.path, "scratch", "frame_7.rgba");
        const words kept = {".frame_1.rgba.Ab12Cd", held, directory, link, fifo, ".frame_12.rgba.backup"};

        // Other shapes, each with the ending of its own index.
        for (const char* frame : {"frame_01.rgba", "frame_2147483648.rgba", "frame_x.rgba", "frame_1.rgba.gz",
                                  "frame-1.png", "Frame_1.rgba"}) {
            write_file(dir / "scratch", "not a copy's name");
            give_identity_name(dir.path, "scratch", frame);
        }
        write_file(dir / ".frame_1.rgba.abc1234", "not a copy's name");
        write_file(dir / "frame_1.rgba.abc123", "not a copy's name");

        int holder = ::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, args);
        ::close(holder);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, kept_warning(kept));

        const snapshot after = take_snapshot(dir.path);
        std::sort(abandoned.begin(), abandoned.end());
        std::string missing;
        for (const auto& name : abandoned) missing += "missing: " + name + "\n";
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), missing);
        words made;
        for (const std::string& name : new_entries(before, after))
            if (name != "boot_animation.img") made.push_back(name);
        // Only -nocompress leaves raw frames, and only at their own names.
        for (const std::string& name : made) EXPECT_TRUE(name.rfind("frame_", 0) == 0 && args[0] == "-r") << name;
    }
}

// One such file is named alone, many by the first eight; a run that then
// fails says only what failed.
TEST(PacingCopySweep, TheWarningNamesOneOrTheFirstEightAndWaitsForTheRunsSuccess) {
    for (int files : {1, 11}) {
        SCOPED_TRACE(files);
        scratch_dir dir;
        write_file(dir / "r0", random_bytes(raw_frame_size, 1));
        words kept;
        for (int i = 0; i < files; ++i) {
            kept.push_back(".frame_" + std::to_string(i) + ".rgba.backup");
            write_file(dir / kept.back(), "the user's backup " + std::to_string(i));
        }
        const snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {"-r", "r%d", "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, kept_warning(kept));
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), words{"boot_animation.img"});
    }

    // The image stage fails on a record that is boot_animation.img itself.
    scratch_dir failing;
    write_file(failing / "boot_animation.img", "earlier image");
    fs::create_hard_link(failing / "boot_animation.img", failing / "r1");
    write_file(failing / "r0", random_bytes(raw_frame_size, 1));
    write_file(failing / ".frame_0.rgba.backup", "the user's backup");
    const snapshot before = take_snapshot(failing.path);
    run_result r = run_reelpack(failing.path, {"-r", "r%d", "-nocompress"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(fault::tool_error_lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(take_snapshot(failing.path), before);
}

// A run killed with SIGKILL while it writes its copies leaves one; the next
// run removes it without a word and packs exactly its own frames.
TEST(PacingCopySweep, TheCopyThatARunKilledWhilePacingLeftIsRemovedByTheNext) {
    fault::become_subreaper();
    scratch_dir dir;
    // One frame of 8 MB shown for 1 s: nineteen copies at -fps=20.
    convert_by_hand(dir.path, {"-size", "2000x1000", "-delay", "100", "xc:orange", "big.gif"});
    const snapshot users = take_snapshot(dir.path);
    run_options options;
    options.cwd = dir.path;
    const words args = {"-g", "big.gif", "-fps=20", "-nocompress"};
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        for (const auto& entry : fs::directory_iterator(dir.path))
            if (entry.path().filename() != "big.gif") fs::remove(entry.path());
        // Once some copies are whole, while the next is written.
        auto mid_pacing = [&dir](const std::string& name) {
            return fault::is_pacing_copy(name) && fs::exists(dir / "frame_5.rgba");
        };
        fault::started_run run(args, options);
        if (fault::freeze_at_entry(run, dir.path, mid_pacing)) run.signal_tool(SIGKILL);
        fault::run_end end = run.wait();
        ASSERT_FALSE(end.timed_out);
        caught = !end.exited && end.status == SIGKILL;
    }
    ASSERT_TRUE(caught) << "no run was killed while it wrote its copies";
    words copies;
    for (const auto& entry : fs::directory_iterator(dir.path))
        if (fault::is_pacing_copy(entry.path().filename().string())) copies.push_back(entry.path().filename().string());
    ASSERT_EQ(copies.size(), 1u);

    run_result next = run_reelpack(dir.path, args);
    ASSERT_EQ(next.status, 0) << next.err;
    // The GIF's own size is not the console's: that warning, and no other.
    EXPECT_EQ(next.err, odd_frames_warning(20, 20, "frame_0.rgba", "big.gif", 2000 * 1000 * 4));
    const snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
    words expected = {"boot_animation.img"};
    for (int k = 0; k < 20; ++k) expected.push_back("frame_" + std::to_string(k) + ".rgba");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(new_entries(users, after), expected);
    const std::vector<std::string> frames = video::image_frames(dir / "boot_animation.img");
    ASSERT_EQ(frames.size(), 20u);
    for (const std::string& frame : frames) EXPECT_TRUE(frame == frames[0]);
}

// A source whose name has the copies' shape, in any case, is refused before
// anything is done, for every input type that names files by pattern.
TEST(PacingCopySweep, ASourceOfThatNameShapeIsRefused) {
    const std::vector<std::pair<words, std::string>> cases = {
        {{"-r", ".frame_%d.rgba.abc123"}, ".frame_0.rgba.abc123"},
        // %.0d gives nothing for 0: the first frame's name has no number,
        // the second one's has.
        {{"-r", ".frame_%.0d.rgba.abc123"}, ".frame_1.rgba.abc123"},
        {{"-p", ".FRAME_%d.RGBA.ABC123"}, ".FRAME_0.RGBA.ABC123"},
        {{"-g", "sub/.frame_0.rgba.gifgif"}, "sub/.frame_0.rgba.gifgif"},
    };
    for (const auto& [args, source] : cases) {
        SCOPED_TRACE(source);
        scratch_dir dir;
        fs::create_directory(dir / "sub");
        if (args[0] == "-g") {
            convert_by_hand(dir.path, {"-size", "4x4", "xc:red", "gif:" + source});
        } else if (args[0] == "-p") {
            convert_by_hand(dir.path, {"-size", "4x4", "xc:red", "png:" + source});
        } else {
            write_file(dir / ".frame_.rgba.abc123", random_bytes(raw_frame_size, 1));
            write_file(dir / source, random_bytes(raw_frame_size, 2));
        }
        const snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, args);
        EXPECT_EQ(r.status, 1);
        fault::expect_one_error_line(r.err, "\"" + source +
                                                "\" has the name shape of the copies that reelpack makes while it "
                                                "paces a GIF (.frame_N.rgba.XXXXXX)");
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

}  // namespace
