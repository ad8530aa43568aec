// A working file of the run that another program removes while the run
// goes on: a split frame during the split, the input of a conversion, of a
// compression or of the image. The run must not make a shorter animation
// of what is left: it fails with status 1, says which file is gone, and
// leaves the directory as it was. Fakes first on PATH remove the file at a
// fixed moment, so that the removal is the same in every run.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/fault.h"

namespace {

using namespace e2e;

TEST(VanishedFiles, AWorkingFileRemovedDuringTheRunFailsItAndLeavesTheDirectoryAsItWas) {
    // The program VANISH_BY (convert or gzip) removes VANISH_NAME when its
    // last argument holds VANISH_AT: before the real program runs, or after
    // it when VANISH_AFTER is set.
    scratch_dir bin;
    for (std::string name : {"convert", "gzip"})
        write_script(bin.path, name,
                     "for last in \"$@\"; do :; done\n"
                     "[ \"$VANISH_BY\" = " + name + " ] || exec /usr/bin/" + name + " \"$@\"\n"
                     "case \"$last\" in *\"$VANISH_AT\"*)\n"
                     "  [ -n \"$VANISH_AFTER\" ] || { rm \"$VANISH_NAME\" || exit 9; exec /usr/bin/" + name + " \"$@\"; }\n"
                     "  /usr/bin/" + name + " \"$@\" || exit $?\n"
                     "  rm \"$VANISH_NAME\" || exit 9\n"
                     "  exit 0;;\n"
                     "esac\n"
                     "exec /usr/bin/" + name + " \"$@\"\n");
    struct vanish_case {
        const char* what;
        std::vector<std::string> args;
        const char* by;
        const char* at;
        const char* name;
        bool after;
    };
    const vanish_case cases[] = {
        {"a split frame, during the split", {"-sg", "anim.gif"}, "convert", "frame.png", "frame-1.png", true},
        {"the first split frame, during the split", {"-g", "anim.gif", "-nocompress"}, "convert", "frame.png", "frame-0.png",
         true},
        {"a split frame, before its conversion", {"-sg", "anim.gif"}, "convert", "frame_0.rgba", "frame-2.png", false},
        {"a raw frame, before its compression", {"-g", "anim.gif"}, "gzip", "frame_0.rgba", "frame_2.rgba", false},
        {"a compressed frame, before the image", {"-lg", "anim.gif"}, "gzip", "frame_2.rgba", "frame_1.rgba.gz", true},
        {"the first raw frame, before the image", {"-p", "pic%d.png", "-nocompress"}, "convert", "frame_2.rgba",
         "frame_0.rgba", true},
        {"a compressed raw source, before the image", {"-r", "r%d"}, "gzip", "r2", "r0.gz", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        make_gif(dir / "anim.gif", 3, 12, 8);
        for (int i = 0; i < 3; ++i) {
            make_image(dir / ("pic" + std::to_string(i) + ".png"), 12, 8, i);
            write_file(dir / ("r" + std::to_string(i)), random_bytes(2000, 40 + i));
        }
        write_file(dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.path_prefix = {bin.path};
        options.env = {{"VANISH_BY", c.by}, {"VANISH_AT", c.at}, {"VANISH_NAME", c.name}};
        if (c.after) options.env["VANISH_AFTER"] = "1";
        run_result r = run_reelpack(dir.path, c.args, options);
        EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(fault::tool_error_lines(r.err),
                  std::vector<std::string>{"reelpack: \"" + std::string(c.name) +
                                           "\" is gone; another program removed it during the run"})
            << r.err;
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    }
}

}  // namespace
