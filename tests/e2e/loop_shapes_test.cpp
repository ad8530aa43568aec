// End-to-end: the order of the image's records with -reverse, -boomerang
// and -hold=N, each record against the frame that the documented commands
// make by hand; the repeats cost no conversion and no compression; bad
// values are usage errors that leave the directory as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/usage_texts.h"
#include "support/e2e.h"

namespace {

using namespace e2e;

// The raw frames that convert makes by hand of the stills img0.png ...
// in dir, as the documented conversion of "-p" does.
std::vector<std::string> stills_by_hand(const fs::path& dir, int count) {
    scratch_dir work;
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i) {
        const std::string name = "img" + std::to_string(i) + ".png";
        fs::copy_file(dir / name, work / name);
        convert_by_hand(work.path, {name, "-delete", "1--1", "-auto-orient", "-depth", "8", "out.rgba"});
        frames.push_back(read_file(work / "out.rgba"));
    }
    return frames;
}

std::string adding_lines(const std::vector<int>& order) {
    std::string lines;
    for (int i : order) lines += "adding frame_" + std::to_string(i) + ".rgba.gz\n";
    return lines;
}

TEST(LoopShapes, RecordsAreTheFramesInTheOrderOfTheFlags) {
    struct order_case {
        int frames;
        std::vector<std::string> flags;
        std::vector<int> order;
    };
    const std::vector<order_case> shapes = {
        {1, {"-boomerang"}, {0}},
        {1, {"-boomerang", "-noloop"}, {0}},
        {2, {"-boomerang"}, {0, 1}},
        {2, {"-boomerang", "-noloop"}, {0, 1, 0}},
        {5, {"-boomerang"}, {0, 1, 2, 3, 4, 3, 2, 1}},
        {5, {"-noloop", "-boomerang"}, {0, 1, 2, 3, 4, 3, 2, 1, 0}},
        {1, {"-reverse"}, {0}},
        {5, {"-reverse"}, {4, 3, 2, 1, 0}},
        {2, {"-reverse", "-boomerang"}, {1, 0}},
        {2, {"-boomerang", "-reverse", "-noloop"}, {1, 0, 1}},
        {5, {"-reverse", "-boomerang"}, {4, 3, 2, 1, 0, 1, 2, 3}},
        {5, {"-reverse", "-boomerang", "-noloop"}, {4, 3, 2, 1, 0, 1, 2, 3, 4}},
        {3, {}, {0, 1, 2}},
    };
    // Each shape again with -hold=3: the last record three more times.
    std::vector<order_case> cases = shapes;
    for (order_case c : shapes) {
        c.flags.push_back("-hold=3");
        for (int i = 0; i < 3; ++i) c.order.push_back(c.order.back());
        cases.push_back(c);
    }
    for (const order_case& c : cases) {
        std::string label = std::to_string(c.frames) + " frames";
        for (const std::string& f : c.flags) label += " " + f;
        SCOPED_TRACE(label);
        scratch_dir dir;
        for (int i = 0; i < c.frames; ++i) make_image(dir / ("img" + std::to_string(i) + ".png"), 6, 4, 10 + i);
        snapshot before = take_snapshot(dir.path);
        std::vector<std::string> args = {"-p", "img%d.png"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        run_result r = run_reelpack(dir.path, args);
        ASSERT_TRUE(r.exited);
        ASSERT_EQ(r.status, 0) << r.err;
        const bool noloop = std::find(c.flags.begin(), c.flags.end(), "-noloop") != c.flags.end();
        const bool boomerang = std::find(c.flags.begin(), c.flags.end(), "-boomerang") != c.flags.end();
        // The stills are not of the screen's size, which is warned of.
        EXPECT_EQ(r.err, odd_frames_warning(c.frames, c.frames, "frame_0.rgba", "img0.png", 6 * 4 * 4) +
                             (boomerang && c.frames == 1
                                  ? "reelpack: warning: -boomerang is given one frame, which has no way back: "
                                    "the image holds it alone\n"
                                  : ""));
        // One "adding" line for each record, in the records' order.
        const std::string added = r.out.substr(std::min(r.out.find("adding "), r.out.size()));
        EXPECT_EQ(added.substr(0, added.find("...done")), adding_lines(c.order));
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        ASSERT_TRUE(image.well_formed);
        EXPECT_EQ(image.last_frame, static_cast<int>(c.order.size()) - 1);
        EXPECT_EQ(image.flags[0], noloop ? 0 : 1);
        const std::vector<std::string> frames = stills_by_hand(dir.path, c.frames);
        ASSERT_EQ(image.records.size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(gunzip(image.records[i]), frames[c.order[i]]) << "record " << i;
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(differences(before, after, compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
}

// A repeated record is the same compressed frame written again: the runs
// of convert and gzip are those of the run without the flags, and the
// records are byte for byte the frame's one compressed file.
TEST(LoopShapes, RepeatsCostNoConversionAndNoCompression) {
    struct run_case {
        const char* what;
        std::vector<std::string> args;
        int frames;
    };
    const run_case cases[] = {
        {"a GIF", {"-sg", "anim.gif"}, 3},
        {"stills", {"-p", "img%d.png"}, 4},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t calls[2][2] = {};
        std::vector<std::string> records[2];
        for (int shaped = 0; shaped < 2; ++shaped) {
            logged_tools t;
            make_gif(t.dir / "anim.gif", 3, 40, 30);
            for (int i = 0; i < 4; ++i) make_image(t.dir / ("img" + std::to_string(i) + ".png"), 6, 4, i);
            snapshot before = take_snapshot(t.dir.path);
            std::vector<std::string> args = c.args;
            if (shaped) args.insert(args.end(), {"-boomerang", "-hold=50"});
            run_result r = t.reelpack(args);
            ASSERT_EQ(r.status, 0) << r.err;
            calls[shaped][0] = read_call_log(t.log, "convert").size();
            calls[shaped][1] = read_call_log(t.log, "gzip").size();
            records[shaped] = parse_image(read_file(t.dir / "boot_animation.img")).records;
            EXPECT_EQ(differences(before, take_snapshot(t.dir.path), compared::entries_of_before), "");
        }
        EXPECT_GE(calls[0][0], static_cast<std::size_t>(c.frames));
        EXPECT_EQ(calls[1][0], calls[0][0]);
        EXPECT_EQ(calls[1][1], calls[0][1]);
        EXPECT_EQ(calls[0][1], static_cast<std::size_t>(c.frames));
        ASSERT_EQ(records[0].size(), static_cast<std::size_t>(c.frames));
        // Forward, back to the second, then the last (the second) 50 times:
        // within the run, a frame's records are one compressed file's bytes.
        const int n = c.frames;
        std::vector<int> order;
        for (int i = 0; i < n; ++i) order.push_back(i);
        for (int i = n - 2; i >= 1; --i) order.push_back(i);
        for (int i = 0; i < 50; ++i) order.push_back(1);
        ASSERT_EQ(records[1].size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_TRUE(records[1][i] == records[1][order[i]]) << "record " << i;
            EXPECT_TRUE(gunzip(records[1][i]) == gunzip(records[0][order[i]])) << "record " << i;
        }
    }
}

TEST(LoopShapes, BadValuesAreUsageErrorsThatChangeNothing) {
    struct bad_case {
        std::vector<std::string> flags;
        int status;
        std::string out, err;
    };
    const std::string usage = reelpack::first_usage_text;
    const bad_case cases[] = {
        {{"-hold=0"}, 255, usage, "reelpack: -hold=0: the count must be a whole number from 1 to 100000\n"},
        {{"-hold=x"}, 255, usage, "reelpack: -hold=x: the count must be a whole number from 1 to 100000\n"},
        {{"-hold=100001"}, 255, usage,
         "reelpack: -hold=100001: the count must be a whole number from 1 to 100000\n"},
        {{"-hold"}, 255, usage,
         "reelpack: -hold: the count must be a whole number from 1 to 100000, written as one word: -hold=N\n"},
        {{"-boomerang", "-hold=-3"}, 255, usage,
         "reelpack: -hold=-3: the count must be a whole number from 1 to 100000\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.flags.back());
        logged_tools t;
        make_image(t.dir / "img0.png", 6, 4, 1);
        write_file(t.dir / "boot_animation.img", "an earlier image");
        snapshot before = take_snapshot(t.dir.path);
        std::vector<std::string> args = {"-p", "img%d.png"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        run_result r = t.reelpack(args);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(read_call_log(t.log, "convert").empty());
        EXPECT_EQ(differences(before, take_snapshot(t.dir.path)), "");
    }
}

// A misspelled flag is named with the flag it was meant to be, the value
// kept, and the run goes on without it.
TEST(LoopShapes, MisspelledFlagsGetTheirSuggestion) {
    const std::pair<std::string, std::string> cases[] = {
        {"-hodl=3", "-hold=3"},
        {"-boomerng", "-boomerang"},
        {"-revers", "-reverse"},
    };
    for (const auto& [word, suggestion] : cases) {
        SCOPED_TRACE(word);
        scratch_dir dir;
        make_image(dir / "img0.png", 6, 4, 1);
        make_image(dir / "img1.png", 6, 4, 2);
        run_result r = run_reelpack(dir.path, {"-p", "img%d.png", word});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
                  "reelpack: warning: ignoring \"" + word + "\" (did you mean " + suggestion + "?)\n");
        EXPECT_EQ(parse_image(read_file(dir / "boot_animation.img")).records.size(), 2u);
    }
}

}  // namespace
