// A directory, a FIFO or a dangling symbolic link at a frame's name: at the
// user's frames (first and later ones), at the names this run writes (where
// a link is refused as one that a program would write through) and at
// leftover frames after this run's own. Each gives a clear error with
// status 1, the tool never blocks on it, and nothing is created, changed or
// removed: not the entry itself, not the earlier image, not the sources, and
// no working file of the run stays. A leftover after this run's own frames
// is not looked into at all: the run succeeds, warns of it and leaves it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>

#include "support/fault.h"

namespace {

using namespace fault;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

enum class kind { directory, fifo, dangling_link };

const char* kind_name(kind k) {
    switch (k) {
        case kind::directory: return "directory";
        case kind::fifo: return "FIFO";
        case kind::dangling_link: return "dangling symbolic link";
    }
    return "";
}

void make_entry(const fs::path& path, kind k) {
    switch (k) {
        case kind::directory: fs::create_directory(path); break;
        case kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case kind::dangling_link: fs::create_symlink("../nowhere", path); break;
    }
}

// How the tool meets the entry, and so what its message says.
enum class meeting {
    frame,     // as a frame that a walk or the checks before the run find
    output,    // as the name that conversion writes its frame to
    taken,     // as a name that must be free before it is written
    reserved,  // as a name that must be free, though no run writes it
    stale,     // as a leftover after this run's frames: warned of, left alone
};

// A symbolic link at a name that the run writes is refused before anything
// is written, as a link through which a program would write.
bool refused_as_link(kind k, meeting m) { return k == kind::dangling_link && (m == meeting::output || m == meeting::taken); }

std::string expected_message(const std::string& unquoted, kind k, meeting m) {
    const std::string name = "\"" + unquoted + "\"";
    if (refused_as_link(k, m))
        return name + " has other links (a symbolic link, or a file with other hard links); the run would write its "
                      "frame through it into a file of another name, so move it away first";
    if (m == meeting::stale) return "warning: " + name + " was left by an earlier run";
    if (m == meeting::taken || m == meeting::reserved) return name + " already exists";
    if (m == meeting::output) {
        const char* what = k == kind::directory ? "a directory" : k == kind::fifo ? "a FIFO" : "a symbolic link";
        return name + " is " + what + " where this run writes a frame; move it away first";
    }
    switch (k) {
        case kind::directory: return name + " is a directory, not a frame file";
        case kind::fifo: return name + " is a FIFO, not a frame file";
        case kind::dangling_link: return name + " is a symbolic link to nothing";
    }
    return "";
}

struct place {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> stills;  // made as small PNGs
    std::vector<std::string> raws;    // made as random bytes
    bool gif = false;                 // anim.gif, two frames
    std::string entry;                // the name the odd entry stands at
    meeting how;
};

TEST(FrameKinds, ADirectoryFifoOrDanglingLinkGivesAClearErrorAndNothingChanges) {
    become_subreaper();
    const place places[] = {
        {"first raw frame", {"-r", "r%d", "-nocompress"}, {}, {"r1"}, false, "r0", meeting::frame},
        {"later raw frame, packing", {"-r", "r%d", "-nocompress"}, {}, {"r0", "r2"}, false, "r1", meeting::frame},
        {"later raw frame, compressing", {"-r", "r%d"}, {}, {"r0", "r2"}, false, "r1", meeting::frame},
        {"compressed raw frame", {"-r", "r%d"}, {}, {"r0", "r1"}, false, "r1.gz", meeting::taken},
        {"first still image", {"-p", "pic%d.png"}, {"pic1.png"}, {}, false, "pic0.png", meeting::frame},
        {"later still image", {"-sp", "pic%d.png"}, {"pic0.png", "pic2.png"}, {}, false, "pic1.png", meeting::frame},
        {"raw frame that conversion writes", {"-p", "pic%d.png", "-nocompress"}, {"pic0.png", "pic1.png"}, {}, false,
         "frame_1.rgba", meeting::output},
        {"compressed frame that gzip writes", {"-p", "pic%d.png"}, {"pic0.png", "pic1.png"}, {}, false,
         "frame_1.rgba.gz", meeting::taken},
        // Resized, so that the stale frame's warning is the only line.
        {"leftover raw frame after this run's", {"-sp", "pic%d.png", "-nocompress"}, {"pic0.png", "pic1.png"}, {},
         false, "frame_2.rgba", meeting::stale},
        {"leftover raw frame, compressing", {"-lp", "pic%d.png"}, {"pic0.png", "pic1.png"}, {}, false,
         "frame_2.rgba", meeting::stale},
        {"leftover compressed frame", {"-lp", "pic%d.png"}, {"pic0.png", "pic1.png"}, {}, false,
         "frame_2.rgba.gz", meeting::stale},
        {"the GIF", {"-sg", "anim.gif"}, {}, {}, false, "anim.gif", meeting::frame},
        {"reserved name of old", {"-g", "anim.gif"}, {}, {}, true, "temp.gif", meeting::reserved},
        {"split frame", {"-g", "anim.gif"}, {}, {}, true, "frame-1.png", meeting::taken},
        {"raw frame of a GIF run", {"-g", "anim.gif", "-nocompress"}, {}, {}, true, "frame_0.rgba",
         meeting::output},
    };
    int tried = 0;
    for (const auto& p : places) {
        for (kind k : {kind::directory, kind::fifo, kind::dangling_link}) {
            SCOPED_TRACE(std::string("a ") + kind_name(k) + " at the " + p.what + " " + p.entry);
            scratch_dir dir;
            int seed = 1;
            for (const auto& s : p.stills) e2e::make_image(dir / s, 20, 10, seed++);
            for (const auto& r : p.raws) e2e::write_file(dir / r, e2e::random_bytes(1000, seed++));
            if (p.gif) e2e::make_gif(dir / "anim.gif", 2, 20, 10);
            e2e::write_file(dir / "boot_animation.img", "earlier image");
            make_entry(dir / p.entry, k);
            snapshot before = take_snapshot(dir.path);
            e2e::run_options options;
            options.cwd = dir.path;
            started_run run(p.args, options);
            run_end end = run.wait(60s);
            ASSERT_FALSE(end.timed_out) << "the run hung";
            ++tried;
            EXPECT_TRUE(end.exited);
            expect_one_error_line(run.err(), expected_message(p.entry, k, p.how),
                                  refused_as_link(k, p.how) ? "takes away only this name" : "");
            snapshot after = take_snapshot(dir.path);
            if (p.how == meeting::stale) {
                // The run succeeds with its own frames; the entry is as it was.
                EXPECT_EQ(end.status, 0);
                EXPECT_EQ(after[p.entry], before[p.entry]);
                EXPECT_EQ(e2e::parse_image(e2e::read_file(dir / "boot_animation.img")).records.size(), 2u);
                continue;
            }
            EXPECT_EQ(end.status, 1);
            EXPECT_EQ(e2e::differences(before, after), "");
        }
    }
    std::cout << "[ frame kinds ] " << tried << " runs with an odd entry at a frame's name\n";
}

}  // namespace
