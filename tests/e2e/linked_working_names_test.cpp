// End-to-end: a working name that a run would write and that leads into a
// file of another name (a hard link, a symbolic link, a backup made with
// "cp -al") is refused before anything is written, for every input type,
// and the other file stays byte for byte; the compressed frames that a
// killed run left are named all at once before any program runs. Names
// that a run only reads (the user's own split frames or raw frames) keep
// working. With the real convert, gzip and ffmpeg.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/video.h"

namespace {

using namespace e2e;

const std::string link_reason = " (a symbolic link, or a file with other hard links); the run would write its ";

// The lines of a refusal of one linked name.
std::string one_link_refusal(const std::string& name) {
    return "reelpack: \"" + name + "\" has other links" + link_reason +
           "frame through it into a file of another name, so move it away first\n"
           "reelpack: hint: removing it here takes away only this name: the file that its other link shows stays "
           "as it is\n";
}

// The lines of a refusal of several linked names, list as the message
// gives it.
std::string links_refusal(const std::string& list) {
    return "reelpack: " + list + ": each has other links" + link_reason +
           "frames through them into files of other names, so move them away first\n"
           "reelpack: hint: removing them here takes away only these names: the files that their other links show "
           "stay as they are\n";
}

// "frame_0.rgba.gz", ... as a message lists count of them from first on.
std::string listed(const std::string& prefix, const std::string& suffix, int first, int count, int total) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i > 0) list += i + 1 == total ? " and " : ", ";
        list += "\"" + prefix + std::to_string(first + i) + suffix + "\"";
    }
    if (count < total) list += " and " + std::to_string(total - count) + " more";
    return list;
}

// Every kind of source that the table's runs take, in dir.
void make_sources(const fs::path& dir) {
    make_image(dir / "s0.png", 8, 6, 1);
    make_image(dir / "s1.png", 8, 6, 2);
    make_gif(dir / "anim.gif", 3, 8, 6);
    video::make_clip(dir / "c.mp4", "testsrc=size=32x24:rate=10:duration=0.4", {"-pix_fmt", "yuv420p"});
    write_file(dir / "r0", random_bytes(192, 1));
    write_file(dir / "r1", random_bytes(192, 2));
    write_file(dir / "notes.txt", "notes\n");
}

// A link at a name that the run writes refuses it before any program
// runs: notes.txt, the file behind the link, and everything else in the
// directory stay as they were.
TEST(LinkedWorkingNames, ALinkAtANameTheRunWritesIsRefusedBeforeAnything) {
    struct link_case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(const fs::path&)> link;
        std::string err;
    };
    auto hard = [](const char* name) {
        return [name](const fs::path& d) { fs::create_hard_link(d / "notes.txt", d / name); };
    };
    auto soft = [](const char* name, const char* target) {
        return [name, target](const fs::path& d) { fs::create_symlink(target, d / name); };
    };
    const link_case cases[] = {
        {"a clip's first raw frame", {"-v", "c.mp4", "-nocompress"}, hard("frame_0.rgba"), one_link_refusal("frame_0.rgba")},
        {"a clip's raw frame, resized and compressed", {"-sv", "c.mp4"}, hard("frame_3.rgba"),
         one_link_refusal("frame_3.rgba")},
        {"a dangling link where ffmpeg writes", {"-lv", "c.mp4", "-nocompress"}, soft("frame_1.rgba", "../outside"),
         one_link_refusal("frame_1.rgba")},
        {"a still's raw frame", {"-p", "s%d.png"}, hard("frame_0.rgba"), one_link_refusal("frame_0.rgba")},
        {"a still's raw frame, by a symbolic link", {"-sp", "s%d.png", "-nocompress"},
         soft("frame_1.rgba", "notes.txt"), one_link_refusal("frame_1.rgba")},
        {"a GIF's raw frame", {"-g", "anim.gif", "-nocompress"}, hard("frame_2.rgba"), one_link_refusal("frame_2.rgba")},
        {"a GIF's split frame", {"-sg", "anim.gif"}, hard("frame-1.png"), one_link_refusal("frame-1.png")},
        {"the split's output name", {"-lg", "anim.gif"}, soft("frame.png", "notes.txt"), one_link_refusal("frame.png")},
        {"a GIF's compressed frame", {"-sg", "anim.gif"}, hard("frame_1.rgba.gz"), one_link_refusal("frame_1.rgba.gz")},
        {"a raw run's compressed frame", {"-r", "r%d"}, hard("r1.gz"), one_link_refusal("r1.gz")},
        {"a paced GIF's frame after the GIF's own", {"-sg", "anim.gif", "-fps=20", "-nocompress"}, hard("frame_5.rgba"),
         one_link_refusal("frame_5.rgba")},
        {"several names, all at once", {"-sp", "s%d.png"},
         [](const fs::path& d) {
             fs::create_hard_link(d / "notes.txt", d / "frame_1.rgba");
             fs::create_symlink("notes.txt", d / "frame_0.rgba.gz");
             fs::create_hard_link(d / "notes.txt", d / "frame_0.rgba");
         },
         links_refusal("\"frame_0.rgba\", \"frame_1.rgba\" and \"frame_0.rgba.gz\"")},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        logged_tools f;
        make_sources(f.dir.path);
        c.link(f.dir.path);
        write_file(f.dir / "boot_animation.img", "earlier image");
        const snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(read_call_log(f.log, "convert").empty());
        EXPECT_TRUE(read_call_log(f.log, "gzip").empty());
        EXPECT_EQ(e2e::differences(before, take_snapshot(f.dir.path)), "");
        EXPECT_EQ(read_file(f.dir / "notes.txt"), "notes\n");
    }
}

// A backup made with "cp -al" of a folder where a -nocompress run left its
// raw frames shares their files: the next run there is refused, and the
// backup is byte for byte the folder as it was.
TEST(LinkedWorkingNames, ABackupMadeWithHardLinksIsNotWrittenThrough) {
    for (const std::vector<std::string>& next : std::vector<std::vector<std::string>>{
             {"-sp", "s%d.png"}, {"-g", "anim.gif"}, {"-v", "c.mp4", "-nocompress"}}) {
        SCOPED_TRACE(next[0]);
        scratch_dir top;
        const fs::path work = top / "work";
        fs::create_directory(work);
        make_sources(work);
        run_result first = run_reelpack(work, {"-p", "s%d.png", "-nocompress"});
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_TRUE(fs::exists(work / "frame_1.rgba"));
        run_options options;
        options.cwd = top.path;
        run_result copied = run("/bin/cp", {"/bin/cp", "-al", "work", "backup"}, options);
        ASSERT_EQ(copied.status, 0) << "cp -al failed (Debian: coreutils): " << copied.err;
        const snapshot before = take_snapshot(top.path);
        run_result r = run_reelpack(work, next);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, links_refusal("\"frame_0.rgba\" and \"frame_1.rgba\""));
        EXPECT_EQ(e2e::differences(before, take_snapshot(top.path)), "");
    }
}

// Names that a run only reads may have other links: the user's own split
// frames given as stills, and raw frames given with -r; so may a leftover
// after the frames that a run makes, which it neither packs nor changes.
TEST(LinkedWorkingNames, NamesThatTheRunOnlyReadsMayHaveOtherLinks) {
    struct read_case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(const fs::path&)> make;
        std::size_t frames;
        std::string err;
    };
    const read_case cases[] = {
        {"the user's split frames as stills", {"-sp", "frame-%d.png"},
         [](const fs::path& d) {
             for (int i = 0; i < 2; ++i) {
                 make_image(d / (std::string("frame-") + std::to_string(i) + ".png"), 8, 6, i);
                 fs::create_hard_link(d / (std::string("frame-") + std::to_string(i) + ".png"), d / (std::string("kept-") + std::to_string(i)));
             }
         },
         2, ""},
        {"the user's raw frames", {"-r", "frame_%d.rgba", "-nocompress"},
         [](const fs::path& d) {
             for (int i = 0; i < 3; ++i) {
                 write_file(d / (std::string("frame_") + std::to_string(i) + ".rgba"), random_bytes(960 * 128 * 4, 10 + i));
                 fs::create_symlink(std::string("frame_") + std::to_string(i) + ".rgba", d / (std::string("link") + std::to_string(i)));
             }
             fs::create_hard_link(d / "frame_1.rgba", d / "kept");
         },
         3, ""},
        {"a leftover after the stills' frames", {"-lp", "s%d.png", "-nocompress"},
         [](const fs::path& d) {
             for (int i = 0; i < 2; ++i) make_image(d / (std::string("s") + std::to_string(i) + ".png"), 8, 6, i);
             write_file(d / "notes.txt", "notes\n");
             fs::create_hard_link(d / "notes.txt", d / "frame_2.rgba");
         },
         2,
         "reelpack: warning: \"frame_2.rgba\" was left by an earlier run; it is not part of this image and stays as it "
         "is\n"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        c.make(dir.path);
        const snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(parse_image(read_file(dir / "boot_animation.img")).records.size(), c.frames);
        const snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    }
}

// 31 compressed frames that a killed run left are named in one message,
// the first eight by name, by every run that would write them, before any
// program runs; a run that writes only some of them names only those, and
// a run that compresses nothing is not stopped by them.
TEST(LinkedWorkingNames, LeftoverCompressedFramesAreNamedAllAtOnceBeforeAnyProgram) {
    struct leftover_case {
        const char* what;
        std::vector<std::string> args;
        int stills;   // s0.png ... made for the run
        int raws;     // r0 ... made for the run
        bool raw_gz;  // the leftovers are r0.gz ... rather than frame_N.rgba.gz
        std::string list;  // empty: the run succeeds
    };
    const std::string all_31 = listed("frame_", ".rgba.gz", 0, 8, 31);
    const leftover_case cases[] = {
        {"a clip", {"-sv", "c.mp4"}, 0, 0, false, all_31},
        {"a clip at its own size", {"-v", "c.mp4"}, 0, 0, false, all_31},
        {"31 stills", {"-lp", "s%d.png"}, 31, 0, false, all_31},
        {"40 stills", {"-p", "s%d.png"}, 40, 0, false, all_31},
        {"a GIF of 3 frames", {"-sg", "anim.gif"}, 0, 0, false, listed("frame_", ".rgba.gz", 0, 3, 3)},
        {"a GIF paced into 6 frames", {"-sg", "anim.gif", "-fps=20"}, 0, 0, false, listed("frame_", ".rgba.gz", 0, 6, 6)},
        {"3 stills", {"-sp", "s%d.png"}, 3, 0, false, listed("frame_", ".rgba.gz", 0, 3, 3)},
        {"31 raw frames", {"-r", "r%d"}, 0, 31, true, listed("r", ".gz", 0, 8, 31)},
        {"a clip, uncompressed", {"-sv", "c.mp4", "-nocompress"}, 0, 0, false, ""},
        {"stills, uncompressed", {"-lp", "s%d.png", "-nocompress"}, 3, 0, false, ""},
    };
    for (const leftover_case& c : cases) {
        SCOPED_TRACE(c.what);
        logged_tools f;
        make_gif(f.dir / "anim.gif", 3, 8, 6);
        video::make_clip(f.dir / "c.mp4", "testsrc=size=32x24:rate=10:duration=0.4", {"-pix_fmt", "yuv420p"});
        for (int i = 0; i < c.stills; ++i) make_image(f.dir / (std::string("s") + std::to_string(i) + ".png"), 4, 3, i);
        for (int i = 0; i < c.raws; ++i)
            write_file(f.dir / (std::string("r") + std::to_string(i)), random_bytes(64, static_cast<std::uint32_t>(i)));
        for (int i = 0; i < 31; ++i)
            write_file(f.dir / (c.raw_gz ? std::string("r") + std::to_string(i) + ".gz" : std::string("frame_") + std::to_string(i) + ".rgba.gz"),
                       "left by a killed run " + std::to_string(i));
        write_file(f.dir / "boot_animation.img", "earlier image");
        const snapshot before = take_snapshot(f.dir.path);
        run_result r = f.reelpack(c.args);
        const snapshot after = take_snapshot(f.dir.path);
        if (c.list.empty()) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before),
                      "changed: boot_animation.img\n");
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "reelpack: " + c.list + " already exist; remove them or move them away first\n");
        EXPECT_TRUE(read_call_log(f.log, "convert").empty());
        EXPECT_TRUE(read_call_log(f.log, "gzip").empty());
        EXPECT_EQ(e2e::differences(before, after), "");
    }
}

}  // namespace
