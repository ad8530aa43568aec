// End-to-end: -then=SOURCE, sources packed one after another. Each part
// runs its own type's stages at the first source's size and prints its own
// lines; the joined image holds, in order, exactly the records that each
// source gives packed alone with the same flags (which the other tests
// compare with the frames of the documented commands run by hand). Bad
// sources are refused before anything runs, and a failure in a later part
// leaves the directory as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/usage_texts.h"
#include "support/e2e.h"
#include "support/video.h"

namespace {

using namespace e2e;
using words = std::vector<std::string>;

// The transcript up to the image stage's first line.
std::string before_image(const std::string& out) { return out.substr(0, out.find("creating output file")); }

// The image stage's lines for count records.
std::string image_lines(int count) {
    std::string lines = "creating output file [boot_animation.img]\ncombining [boot_animation.img]...\n";
    for (int i = 0; i < count; ++i) lines += "adding frame_" + std::to_string(i) + ".rgba.gz\n";
    return lines + "...done [boot_animation.img]\n";
}

void make_sources(const fs::path& dir) {
    // 0.5 s of clip at 20 a second: 5 frames at -fps=10.
    video::make_clip(dir / "intro.mp4", "testsrc=size=64x36:rate=20:duration=0.5", {"-pix_fmt", "yuv420p"});
    // Three frames of 0.1 s, 0.2 s, 0.1 s: 1 + 2 + 1 frames at -fps=10.
    convert_by_hand(dir, {"-delay", "10", "-size", "40x30", "xc:red", "-delay", "20", "-size", "40x30", "xc:lime",
                          "-delay", "10", "-size", "40x30", "xc:blue", "-loop", "0", "anim.gif"});
    make_image(dir / "logo.png", 48, 32, 3);
    make_image(dir / "pic0.png", 30, 20, 4);
    make_image(dir / "pic1.png", 30, 20, 5);
    make_image(dir / "pic2.png", 30, 20, 6);
}

TEST(Then, EachPartIsPackedAsItsOwnTypeOneAfterAnother) {
    scratch_dir dir;
    make_sources(dir.path);
    struct part {
        words alone;  // the same source packed alone
        int frames;
    };
    const part parts[] = {
        {{"-sv", "intro.mp4", "-fit", "-fps=10"}, 5},
        {{"-sg", "anim.gif", "-fit", "-fps=10"}, 4},
        {{"-sp", "logo.png", "-fit"}, 1},
        {{"-sp", "pic%d.png", "-fit"}, 3},
    };
    std::vector<std::string> expected_records;
    std::string expected_out;
    for (const part& p : parts) {
        scratch_dir alone;
        for (const char* name : {"intro.mp4", "anim.gif", "logo.png", "pic0.png", "pic1.png", "pic2.png"})
            fs::copy_file(dir / name, alone / name);
        run_result r = run_reelpack(alone.path, p.alone);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> records = video::image_frames(alone / "boot_animation.img");
        EXPECT_EQ(static_cast<int>(records.size()), p.frames) << p.alone[1];
        expected_records.insert(expected_records.end(), records.begin(), records.end());
        expected_out += before_image(r.out);
    }
    snapshot before = take_snapshot(dir.path);
    run_result r = run_reelpack(dir.path, {"-sv", "intro.mp4", "-fit", "-fps=10", "-then=anim.gif", "-then=logo.png",
                                           "-then=pic%d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_out + image_lines(static_cast<int>(expected_records.size())));
    const std::vector<std::string> records = video::image_frames(dir / "boot_animation.img");
    ASSERT_EQ(records.size(), expected_records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), 960u * 544 * 4) << "record " << i;
        EXPECT_TRUE(records[i] == expected_records[i]) << "record " << i;
    }
    // Only the image is new; nothing of the parts is left.
    EXPECT_EQ(differences(before, take_snapshot(dir.path), compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, take_snapshot(dir.path)), words{"boot_animation.img"});
}

TEST(Then, OrderFlagsActOnTheWholeJoinedAnimation) {
    scratch_dir dir;
    make_sources(dir.path);
    run_result r = run_reelpack(dir.path, {"-lp", "logo.png", "-then=pic%d.png", "-reverse", "-hold=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> records = video::image_frames(dir / "boot_animation.img");
    scratch_dir alone;
    for (const char* name : {"logo.png", "pic0.png", "pic1.png", "pic2.png"}) fs::copy_file(dir / name, alone / name);
    ASSERT_EQ(run_reelpack(alone.path, {"-lp", "logo.png"}).status, 0);
    const std::vector<std::string> logo = video::image_frames(alone / "boot_animation.img");
    ASSERT_EQ(run_reelpack(alone.path, {"-lp", "pic%d.png"}).status, 0);
    const std::vector<std::string> pics = video::image_frames(alone / "boot_animation.img");
    ASSERT_EQ(logo.size(), 1u);
    ASSERT_EQ(pics.size(), 3u);
    // Reversed: pic2, pic1, pic0, logo; then the logo twice more.
    const std::vector<std::string> expected = {pics[2], pics[1], pics[0], logo[0], logo[0], logo[0]};
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(records[i] == expected[i]) << "record " << i;
}

TEST(Then, TheRatePacesEveryTimedPartAndTheWindowActsOnTheFirstOnly) {
    struct timing_case {
        words args;
        std::size_t records;
        bool warned;  // a flag that does nothing is named once
    };
    const timing_case cases[] = {
        // A still, then the GIF paced to 1 + 2 + 1 frames.
        {{"-sp", "logo.png", "-then=anim.gif", "-fps=10"}, 5, false},
        // 0.2 s of the clip, then all of it: 2 + 5 frames at 10 a second.
        {{"-sv", "intro.mp4", "-fps=10", "-duration=0.2", "-then=intro.mp4"}, 7, false},
        // -start does nothing to a still, nor to the clip after it: its 10 frames.
        {{"-sp", "logo.png", "-then=intro.mp4", "-start=0.1"}, 11, true},
        // "%%" is one percent sign: the GIF named "100%.gif".
        {{"-sp", "logo.png", "-then=100%%.gif", "-fps=10"}, 5, false},
    };
    for (const timing_case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        scratch_dir dir;
        make_sources(dir.path);
        fs::copy_file(dir / "anim.gif", dir / "100%.gif");
        run_result r = run_reelpack(dir.path, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(video::image_frames(dir / "boot_animation.img").size(), c.records);
        if (c.warned) {
            EXPECT_NE(r.err.find("-start=0.1"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(Then, BadSourcesAreRefusedBeforeAnythingRuns) {
    struct bad_case {
        words args;
        int status;
        std::string out, err;
    };
    const std::string usage = reelpack::first_usage_text;
    const bad_case cases[] = {
        {{"-sg", "anim.gif", "-then="}, 255, usage,
         "reelpack: -then=: the source must be a GIF, a clip, a still picture or a pattern with %d of stills\n"},
        {{"-sg", "anim.gif", "-then"}, 255, usage,
         "reelpack: -then: the source must be a GIF, a clip, a still picture or a pattern with %d of stills, "
         "written as one word: -then=SOURCE\n"},
        {{"-r", "r%d", "-then=anim.gif"}, 255, usage,
         "reelpack: -then=anim.gif: raw frames are packed as they are, and -r takes no other source after them\n"},
        {{"-sg", "anim.gif", "-then=missing.gif"}, 1, "", R"(reelpack: "-then=missing.gif": "missing.gif" does not exist)" "\n"},
        {{"-sg", "anim.gif", "-then=logo.png", "-then=notes.txt"}, 1, "",
         R"(reelpack: "-then=notes.txt": "notes.txt" is no GIF, video clip or still picture that reelpack reads)" "\n"},
        // A missing frame of a later series is found by that part's walk.
        {{"-sp", "logo.png", "-then=pic%d.png", "-then=gone%d.png"}, 1, "", ""},
        // The own-size types need parts of one size.
        {{"-p", "pic%d.png", "-then=logo.png"}, 1, "",
         R"(reelpack: "logo.png" is 48x32, and "pic%d.png" is 30x20: with -p, -g or -v every part must have the first )"
         "part's size\n"},
        {{"-g", "anim.gif", "-then=intro.mp4"}, 1, "", ""},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        logged_tools t;
        make_sources(t.dir.path);
        write_file(t.dir / "notes.txt", "not a picture\n");
        snapshot before = take_snapshot(t.dir.path);
        run_result r = t.reelpack(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_EQ(r.err.rfind("reelpack: ", 0), 0u) << r.err;
        }
        EXPECT_TRUE(read_call_log(t.log, "convert").empty());
        EXPECT_TRUE(read_call_log(t.log, "gzip").empty());
        EXPECT_EQ(differences(before, take_snapshot(t.dir.path)), "");
    }
}

TEST(Then, AFailureInALaterPartLeavesTheDirectoryAsItWas) {
    // The still gives frame_0 alone, so frame_1 is made only by the series.
    const std::pair<std::string, std::string> faults[] = {
        {"FAKE_CONVERT_FAIL", "frame_1.rgba"},
        {"FAKE_GZIP_FAIL", "frame_1.rgba"},
        {"FAKE_CONVERT_SIGNAL", "frame_2.rgba"},
    };
    for (const auto& [variable, name] : faults) {
        SCOPED_TRACE(variable);
        logged_tools t;
        make_sources(t.dir.path);
        write_file(t.dir / "boot_animation.img", "an earlier image");
        snapshot before = take_snapshot(t.dir.path);
        run_result r = t.reelpack({"-sp", "logo.png", "-then=pic%d.png"}, {{variable, name}});
        EXPECT_EQ(r.status, 1) << r.err;
        // The failure came in the second part, after the first had finished.
        EXPECT_NE(r.out.find("converting pic0.png"), std::string::npos) << r.out;
        EXPECT_EQ(differences(before, take_snapshot(t.dir.path)), "");
    }
}

TEST(Then, JoinedFramesReplaceOnlyWhatAnEarlierRunLeft) {
    // -nocompress leaves the joined raw frames; a second run writes over
    // them and gives the same image.
    scratch_dir dir;
    make_sources(dir.path);
    const words args = {"-lp", "logo.png", "-then=pic%d.png", "-nocompress"};
    ASSERT_EQ(run_reelpack(dir.path, args).status, 0);
    const std::string first = read_file(dir / "boot_animation.img");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(dir / ("frame_" + std::to_string(i) + ".rgba"))) << i;
    run_result again = run_reelpack(dir.path, args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(read_file(dir / "boot_animation.img") == first);
    // A compressed frame where the joined numbering puts one is never
    // written over: the run fails and leaves the directory as it was.
    scratch_dir taken;
    make_sources(taken.path);
    write_file(taken / "frame_3.rgba.gz", "the user's own");
    snapshot before = take_snapshot(taken.path);
    run_result r = run_reelpack(taken.path, {"-lp", "logo.png", "-then=pic%d.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("frame_3.rgba.gz"), std::string::npos) << r.err;
    EXPECT_EQ(differences(before, take_snapshot(taken.path)), "");
}

}  // namespace
