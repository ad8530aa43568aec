#include "files/new_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/run_failure.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using reelpack::new_file;
using temp_dir = unit_test::scratch_dir;

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An ASSERT returns only from this helper, so the calling test goes on after a short write. An
// empty string writes 0 bytes and passes.
void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Sorted because directory_iterator gives no fixed order. Names that start with a dot are listed
// too, so a leftover temporary file would show.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(NewFile, ACommittedFileAppearsUnderItsName) {
    temp_dir dir;
    const fs::path target = dir.path / "out.png";
    {
        new_file f(target.string());
        write_all(f.descriptor(), "picture");
        EXPECT_FALSE(fs::exists(target));
        f.commit_new();
    }
    EXPECT_EQ(contents(target), "picture");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"out.png"});
}

// What stands at the name when the file is committed stays as it is, also
// when it appeared after the new file was opened; and an empty output is
// no output. Either way nothing is left behind.
TEST(NewFile, CommitRefusesAnExistingTargetAndAnEmptyFile) {
    struct refusal {
        const char* what;
        std::string written;
        bool target_appears;
        std::string error;
    };
    // The two cases stop at different steps of commit_new: the empty file at the size check,
    // before any name is tried, and the other when the target name turns out to be taken. Each
    // error is a fragment, since the full text also holds the target's path.
    const refusal cases[] = {
        {"target made meanwhile", "new picture", true, " does not write over files"},
        {"nothing written", "", false, "nothing was written for "},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const fs::path target = dir.path / "out.png";
        {
            new_file f(target.string());
            write_all(f.descriptor(), c.written);
            // The unnamed stream is destroyed at the end of this statement, so its bytes are on
            // file before commit_new runs.
            if (c.target_appears) std::ofstream(target, std::ios::binary) << "the user's";
            try {
                f.commit_new();
                ADD_FAILURE() << "commit succeeded";
            } catch (const reelpack::run_failure& failure) {
                EXPECT_NE(std::string(failure.what()).find(c.error), std::string::npos) << failure.what();
            }
        }
        if (c.target_appears) {
            EXPECT_EQ(contents(target), "the user's");
            EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"out.png"});
        } else {
            EXPECT_TRUE(names_in(dir.path).empty());
        }
    }
}

}  // namespace

namespace {

bool any_start(const std::uint8_t*, std::size_t) { return true; }

// A sweep while a writer is still writing its file (it holds the lock, as
// a run that is packing does) leaves the file and names it, even though it
// has the writer's own name ending and any start would pass; the writer
// then commits it whole.
TEST(NewFile, AFileBeingWrittenIsNeverSwept) {
    temp_dir dir;
    const fs::path target = dir.path / "boot_animation.img";
    new_file f(target.string());
    write_all(f.descriptor(), "the image so far");
    const std::string temp = fs::path(f.temp_name()).filename().string();
    ASSERT_EQ(names_in(dir.path), std::vector<std::string>{temp});
    for (int sweep = 0; sweep < 2; ++sweep) {
        const std::vector<std::string> kept = reelpack::remove_abandoned_temporaries(target.string(), any_start);
        EXPECT_EQ(kept, std::vector<std::string>{f.temp_name()});
        EXPECT_EQ(contents(f.temp_name()), "the image so far");
    }
    write_all(f.descriptor(), ", and the rest");
    f.commit_replacing();
    EXPECT_EQ(contents(target), "the image so far, and the rest");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"boot_animation.img"});
    // Once the writer is gone, a file that it left would be swept: the
    // same sweep finds nothing left to keep.
    EXPECT_TRUE(reelpack::remove_abandoned_temporaries(target.string(), any_start).empty());
}

}  // namespace
