// End-to-end: what a run refuses before anything is done (an animated PNG
// given as a GIF, a working directory that cannot be written, leftover
// split frames, a taken NAME.gz of any raw frame), and the hints after a
// GIF that convert cannot split. The user's files stay byte-identical.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <map>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/hand_made.h"

namespace {

using namespace e2e;
using fault::expect_one_error_line;
using fault::tool_error_lines;

const std::string resource_hint =
    "ImageMagick may have stopped at one of its resource limits (memory, disk, time, width or height); "
    "\"convert -list resource\" shows them, and ImageMagick's policy.xml sets them";

// ImageMagick reads the first frame of an animated PNG alone, as a still:
// the GIF input types refuse one, whatever its name, before any program.
TEST(GifSources, AnAnimatedPngIsRefusedByEveryGifInputType) {
    struct apng_case {
        const char* type;
        const char* name;
    };
    const apng_case cases[] = {{"-g", "anim.png"}, {"-sg", "anim.png"}, {"-lg", "anim.png"}, {"-sg", "anim.gif"}};
    for (const apng_case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        logged_tools f;
        write_file(f.dir / c.name, hand_made::animated_png(8, 6, 3));
        write_file(f.dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({c.type, c.name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "reelpack: \"" + std::string(c.name) +
                             "\" is an animated PNG, not a GIF; -g, -sg and -lg take animated GIFs only, and "
                             "ImageMagick reads just the first frame of an animated PNG\n"
                         "reelpack: hint: ffmpeg reads every frame of an animated PNG: use -v, -sv or -lv for it\n");
        EXPECT_TRUE(read_call_log(f.log, "convert").empty());
        EXPECT_EQ(take_snapshot(f.dir.path), before);
    }
    // A still PNG given as a GIF is one frame, as ImageMagick reads it.
    logged_tools f;
    write_file(f.dir / "still.png", hand_made::animated_png(8, 6, 1));
    run_result r = f.reelpack({"-sg", "still.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parse_image(read_file(f.dir / "boot_animation.img")).records.size(), 1u);
}

// Other animations that ImageMagick reads whole keep working: an animated
// WebP with -sg packs every frame, as convert splits it by hand.
TEST(GifSources, AnAnimatedWebpPacksAllItsFrames) {
    run_options options;
    scratch_dir probe;
    options.cwd = probe.path;
    run_result formats = run("/usr/bin/env", {"/usr/bin/env", "convert", "-list", "format"}, options);
    ASSERT_NE(formats.out.find("WEBP* WEBP      rw+"), std::string::npos)
        << "ImageMagick's convert cannot write animated WebP here; install imagemagick with its WebP coder "
           "(Debian: libmagickcore-6.q16-6-extra)\n"
        << formats.out;
    logged_tools f;
    for (int i = 0; i < 3; ++i) make_image(f.dir / (std::string("p") + std::to_string(i) + ".png"), 16, 12, i);
    convert_by_hand(f.dir.path, {"-delay", "10", "p0.png", "p1.png", "p2.png", "anim.webp"});
    for (int i = 0; i < 3; ++i) fs::remove(f.dir / (std::string("p") + std::to_string(i) + ".png"));
    std::optional<std::vector<std::string>> by_hand = fault::gif_frames_by_hand(f.dir / "anim.webp", 2);
    ASSERT_TRUE(by_hand);
    ASSERT_EQ(by_hand->size(), 3u);
    snapshot before = take_snapshot(f.dir.path);
    run_result r = f.reelpack({"-sg", "anim.webp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    image_contents image = parse_image(read_file(f.dir / "boot_animation.img"));
    ASSERT_TRUE(image.well_formed);
    ASSERT_EQ(image.records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(gunzip(image.records[i]) == (*by_hand)[i]) << "frame " << i;
    EXPECT_NE((*by_hand)[0], (*by_hand)[1]);
    snapshot after = take_snapshot(f.dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

// A working directory that the user may not write in is refused before
// anything is done. Root may write anywhere, so a root test runs the tool
// as nobody.
TEST(Preflight, AReadOnlyWorkingDirectoryIsRefusedBeforeAnything) {
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        ASSERT_TRUE(fs::exists("/usr/bin/setpriv")) << "the test needs setpriv (Debian: util-linux)";
    }
    const std::vector<std::string> runs[] = {
        {"-r", "r%d"}, {"-r", "r%d", "-nocompress"}, {"-sp", "pic%d.png"}, {"-g", "anim.gif"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        logged_tools f;
        for (int i = 0; i < 2; ++i) {
            write_file(f.dir / (std::string("r") + std::to_string(i)), random_bytes(50, static_cast<std::uint32_t>(i)));
            make_image(f.dir / (std::string("pic") + std::to_string(i) + ".png"), 8, 8, i);
        }
        make_gif(f.dir / "anim.gif", 2, 8, 8);
        write_file(f.dir / "boot_animation.img", "earlier image");
        const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        const auto searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        for (const auto& entry : fs::directory_iterator(f.dir.path)) fs::permissions(entry.path(), readable);
        fs::permissions(f.bin.path, readable | searchable | fs::perms::owner_write);
        for (const auto& entry : fs::directory_iterator(f.bin.path))
            fs::permissions(entry.path(), readable | searchable);
        fs::permissions(f.dir.path, readable | searchable);  // 0555
        snapshot before = take_snapshot(f.dir.path);
        run_options options;
        options.cwd = f.dir.path;
        options.path_prefix = {f.bin.path};
        std::vector<std::string> argv = {reelpack_binary()};
        if (as_root) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", reelpack_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        run_result r = run(argv[0], argv, options);
        fs::permissions(f.dir.path, fs::perms::owner_all);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "reelpack: cannot write in the working directory: Permission denied; the run makes its working files "
                  "and boot_animation.img there\n");
        EXPECT_TRUE(read_call_log(f.log, "convert").empty());
        EXPECT_TRUE(read_call_log(f.log, "gzip").empty());
        EXPECT_EQ(take_snapshot(f.dir.path), before);
    }
}

// Every working name of a GIF run that stands in the directory is named in
// one message: the fixed names, then the split frames by index, at most
// eight of them by name.
TEST(Preflight, TakenWorkingNamesAreNamedAllAtOnce) {
    struct taken_case {
        const char* what;
        std::vector<std::string> names;
        std::string list;
    };
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(std::string("frame-") + std::to_string(i) + ".png");
    const taken_case cases[] = {
        {"three split frames", {"frame-0.png", "frame-1.png", "frame-2.png"},
         "\"frame-0.png\", \"frame-1.png\" and \"frame-2.png\" already exist in the working directory; a GIF run would "
         "overwrite them and then delete them, so move them away first"},
        {"fixed names first, frames by index", {"frame-10.png", "frame-2.png", "temp.gif", "Frame-3.PNG", "frame.png"},
         "\"temp.gif\", \"frame.png\", \"frame-2.png\", \"Frame-3.PNG\" and \"frame-10.png\" already exist in the "
         "working directory; a GIF run would overwrite them and then delete them, so move them away first"},
        {"twelve split frames", twelve,
         "\"frame-0.png\", \"frame-1.png\", \"frame-2.png\", \"frame-3.png\", \"frame-4.png\", \"frame-5.png\", "
         "\"frame-6.png\", \"frame-7.png\" and 4 more already exist in the working directory; a GIF run would "
         "overwrite them and then delete them, so move them away first"},
    };
    for (const taken_case& c : cases) {
        SCOPED_TRACE(c.what);
        logged_tools f;
        make_gif(f.dir / "anim.gif", 2, 8, 8);
        for (const std::string& name : c.names) write_file(f.dir / name, "the user's own " + name);
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack({"-g", "anim.gif"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "reelpack: " + c.list + "\n");
        EXPECT_TRUE(read_call_log(f.log, "convert").empty());
        EXPECT_EQ(take_snapshot(f.dir.path), before);
    }
}

// A GIF run killed with SIGKILL (which no clean-up survives) while it
// converts leaves its split frames; the next run names every one of them.
TEST(Preflight, ARunAfterAKilledGifRunNamesEveryLeftoverSplitFrame) {
    fault::become_subreaper();
    scratch_dir dir, bin, state;
    fault::write_fault_fakes(bin.path);
    make_gif(dir / "anim.gif", 5, 8, 8);
    write_file(dir / "boot_animation.img", "earlier image");
    snapshot users = take_snapshot(dir.path);
    run_options options;
    options.cwd = dir.path;
    options.path_prefix = {bin.path};
    // The second program is the first frame's conversion.
    options.env = fault::fault_environment(state.path, 2, "KILL", "before");
    {
        fault::started_run killed({"-sg", "anim.gif"}, options);
        fault::run_end end = killed.wait();
        ASSERT_FALSE(end.timed_out);
        ASSERT_FALSE(end.exited);
        ASSERT_EQ(end.status, SIGKILL);
    }
    std::vector<std::string> left = new_entries(users, take_snapshot(dir.path));
    ASSERT_EQ(left, (std::vector<std::string>{"frame-0.png", "frame-1.png", "frame-2.png", "frame-3.png",
                                              "frame-4.png"}));
    snapshot before = take_snapshot(dir.path);
    options.env.clear();
    run_result r = run_reelpack(dir.path, {"-sg", "anim.gif"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "reelpack: \"frame-0.png\", \"frame-1.png\", \"frame-2.png\", \"frame-3.png\" and \"frame-4.png\" already "
              "exist in the working directory; a GIF run would overwrite them and then delete them, so move them away "
              "first\n");
    EXPECT_EQ(take_snapshot(dir.path), before);
    EXPECT_EQ(e2e::differences(users, before, e2e::compared::entries_of_before), "");
}

// A compressed raw run writes NAME.gz beside each frame: a taken one, of
// any frame of the series, refuses the run before the first compression.
TEST(Preflight, ACompressedRawRunRefusesATakenCompressedNameOfAnyFrame) {
    struct gz_case {
        const char* what;
        std::vector<std::string> args;
        std::string taken;
        std::string err;  // empty: the run succeeds
    };
    const gz_case cases[] = {
        {"the last frame's", {"-r", "r%d"}, "r4.gz",
         "reelpack: \"r4.gz\" already exists; remove it or move it away first\n"},
        {"the first frame's", {"-r", "r%d"}, "r0.gz",
         "reelpack: \"r0.gz\" already exists; remove it or move it away first\n"},
        {"past the series", {"-r", "r%d"}, "r6.gz", ""},
        {"uncompressed", {"-r", "r%d", "-nocompress"}, "r4.gz", ""},
    };
    for (const gz_case& c : cases) {
        SCOPED_TRACE(c.what);
        logged_tools f;
        for (int i = 0; i < 5; ++i)
            write_file(f.dir / (std::string("r") + std::to_string(i)), random_bytes(100, static_cast<std::uint32_t>(i)));
        write_file(f.dir / c.taken, "the user's own " + c.taken);
        write_file(f.dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack(c.args);
        snapshot after = take_snapshot(f.dir.path);
        if (c.err.empty()) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(parse_image(read_file(f.dir / "boot_animation.img")).records.size(), 5u);
            EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "changed: boot_animation.img\n");
            EXPECT_EQ(new_entries(before, after), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(read_call_log(f.log, "gzip").empty());
        EXPECT_EQ(after, before);
    }
}

// After a split that fails, the hint says what most likely stopped it: a
// GIF that does not read whole looks damaged, with what the reader found;
// one that reads whole points to ImageMagick's limits. With the real
// convert, which fails on each of these damaged GIFs.
TEST(SplitHints, ADamagedGifIsSaidToLookDamaged) {
    struct hint_case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string hint;
    };
    const hint_case cases[] = {
        {"cut inside its last frame",
         [](const fs::path& to) {
             scratch_dir work;
             convert_by_hand(work.path, {"-size", "30x20", "-delay", "10", "xc:red", "plasma:", "xc:blue", "a.gif"});
             std::string whole = read_file(work / "a.gif");
             write_file(to, whole.substr(0, whole.size() - 4));
         },
         "\"anim.gif\" looks damaged: the GIF reader stopped after 2 frames: the file ends before the GIF's trailer"},
        {"a colour that its palette lacks",
         [](const fs::path& to) {
             std::vector<std::string> pieces = hand_made::gif_pieces({10, 10, 10});
             pieces[4] = hand_made::gif_image(std::string("\x02\x02\x5c\x01\x00", 5));
             write_file(to, hand_made::joined(pieces));
         },
         "\"anim.gif\" looks damaged: the GIF reader stopped after 1 frame: the next frame uses colour 3, which its "
         "palette of 2 colours lacks"},
        {"no GIF at all", [](const fs::path& to) { write_file(to, "hello, this is text\n"); },
         "\"anim.gif\" looks damaged: the GIF reader stopped before its first frame: it does not start as a GIF does"},
        {"a GIF signature and no more", [](const fs::path& to) { write_file(to, "GIF? no.\n"); },
         "\"anim.gif\" looks damaged: the GIF reader stopped before its first frame: the file ends inside the GIF's "
         "header"},
    };
    for (const hint_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        c.make(dir / "anim.gif");
        write_file(dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {"-sg", "anim.gif"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "extracting...\nwait ( anim.gif )\n");
        expect_one_error_line(r.err, "reelpack: convert failed to split \"anim.gif\" (exit status 1)",
                              "reelpack: hint: " + c.hint);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
    // A GIF that reads whole, with a convert that fails on it.
    scratch_dir dir, bin;
    make_gif(dir / "anim.gif", 3, 8, 8);
    write_script(bin.path, "convert", "exit 1\n");
    snapshot before = take_snapshot(dir.path);
    run_options options;
    options.path_prefix = {bin.path};
    run_result r = run_reelpack(dir.path, {"-g", "anim.gif"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "reelpack: convert failed to split \"anim.gif\" (exit status 1)\nreelpack: hint: " +
                         resource_hint + "\n");
    EXPECT_EQ(take_snapshot(dir.path), before);
}

}  // namespace
