/*
 * Runs the existence test, the output check and the walk against real entries in a scratch
 * directory, since the answers depend on what kind of entry stands at a name. The FrameFile tests
 * share the set laid out by make_every_kind; the WalkFrames tests write small series of their own,
 * with a gap, a directory or a given end to stop at.
 */
#include "names/frame_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/run_failure.h"
#include "support/scratch_files.h"

namespace reelpack {
namespace {

// Returns the visited names in order. Each visit also checks that its index equals the number of
// names already seen, which proves that the walk starts at 0 and skips nothing.
std::vector<std::string> walk(const std::string& pattern, const std::string& suffix = "") {
    std::vector<std::string> seen;
    walk_frames(frame_pattern(pattern).with_suffix(suffix), [&](std::int32_t n, const std::string& name) {
        EXPECT_EQ(n, static_cast<std::int32_t>(seen.size()));
        seen.push_back(name);
    });
    return seen;
}

// In dir: a regular file "file", a directory, a FIFO, a link to nothing
// ("dangling") and a link to the file ("link").
void make_every_kind(const unit_test::scratch_dir& dir) {
    unit_test::write_file(dir / "file", "x");
    ASSERT_EQ(::mkdir((dir / "directory").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // Both link targets are relative, so they resolve inside dir: "nowhere" matches no entry
    // there, and "file" is the regular file written first.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
}

TEST(FrameFile, RegularFilesAreFramesAndOtherKindsAreErrors) {
    unit_test::scratch_dir dir;
    // A failed ASSERT in the helper returns from the helper alone; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(make_every_kind(dir));
    EXPECT_TRUE(frame_file_exists(dir / "file"));
    EXPECT_TRUE(frame_file_exists(dir / "link"));
    EXPECT_FALSE(frame_file_exists(dir / "missing"));
    // A path that runs through a regular file as if it were a directory counts as missing, not as
    // an error.
    EXPECT_FALSE(frame_file_exists(dir / "file/below"));
    // The FIFO has no writer; the test must not block on it.
    for (const char* name : {"directory", "fifo", "dangling"}) {
        try {
            frame_file_exists(dir / name);
            // Reached only when nothing was thrown; it records the failure and lets the loop try
            // the remaining kinds.
            ADD_FAILURE() << name << " was accepted";
        } catch (const run_failure& f) {
            EXPECT_NE(std::string(f.what()).find(name), std::string::npos) << f.what();
        }
    }
    EXPECT_THROW(require_source_file(dir / "missing"), run_failure);
    EXPECT_NO_THROW(require_source_file(dir / "file"));
}

TEST(FrameFile, OnlyAFreeNameOrARegularFileMayTakeAWrittenFrame) {
    unit_test::scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(make_every_kind(dir));
    EXPECT_NO_THROW(require_frame_output(dir / "missing"));
    EXPECT_NO_THROW(require_frame_output(dir / "file"));
    const std::pair<const char*, const char*> refused[] = {
        {"directory", "is a directory"}, {"fifo", "is a FIFO"}, {"dangling", "is a symbolic link"},
        {"link", "is a symbolic link"}};
    for (const auto& [name, kind] : refused) {
        try {
            require_frame_output(dir / name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const run_failure& f) {
            // The message quotes the whole path, so the text looked for begins at its last part
            // and includes the closing quote, as in fifo" is a FIFO.
            EXPECT_NE(std::string(f.what()).find(std::string(name) + "\" " + kind), std::string::npos) << f.what();
        }
    }
}

TEST(WalkFrames, EndsAtTheFirstGapAndNeverRepeatsAName) {
    unit_test::scratch_dir dir;
    // f2 is left out so that f3 lies beyond a gap, and g1 has no g0 before it, so that series is
    // empty.
    for (const char* name : {"f0", "f1", "f3", "plain", "g1", "f0.gz"}) unit_test::write_file(dir / name, name);
    std::string d = dir.path.string() + "/";
    EXPECT_EQ(walk(d + "f%d"), (std::vector<std::string>{d + "f0", d + "f1"}));
    EXPECT_EQ(walk(d + "f%d", ".gz"), (std::vector<std::string>{d + "f0.gz"}));
    EXPECT_EQ(walk(d + "plain"), (std::vector<std::string>{d + "plain"}));
    EXPECT_TRUE(walk(d + "g%d").empty());
    EXPECT_TRUE(walk(d + "missing").empty());
}

// A walk given an end stops there without looking at that name: a run's
// own series ends where the stage before it ended, whatever stands after.
TEST(WalkFrames, AGivenEndIsNeverLookedPast) {
    unit_test::scratch_dir dir;
    for (const char* name : {"f0", "f1", "f2"}) unit_test::write_file(dir / name, name);
    ASSERT_EQ(::mkdir((dir / "f3").c_str(), 0755), 0);
    const std::string d = dir.path.string() + "/";
    std::vector<std::int32_t> seen;
    auto visit = [&](std::int32_t n, const std::string&) { seen.push_back(n); };
    EXPECT_EQ(walk_frames(frame_pattern(d + "f%d"), visit, 0, 3), 3);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1, 2}));
    seen.clear();
    // The result is the index where the walk ended, not the number of visits: from 1 to 2 it
    // visits one frame and returns 2.
    EXPECT_EQ(walk_frames(frame_pattern(d + "f%d"), visit, 1, 2), 2);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1}));
    // Without an end the directory at index 3 is met, and refused.
    EXPECT_THROW(walk_frames(frame_pattern(d + "f%d"), visit), run_failure);
}

TEST(WalkFrames, AStrayDirectoryInTheSeriesIsAnError) {
    unit_test::scratch_dir dir;
    unit_test::write_file(dir / "f0", "a");
    // The directory stands where the second frame belongs. Ending quietly there would pass off one
    // frame as the whole series.
    ASSERT_EQ(::mkdir((dir / "f1").c_str(), 0755), 0);
    EXPECT_THROW(walk(dir.path.string() + "/f%d"), run_failure);
}

}  // namespace
}  // namespace reelpack
