// One run at a time in a working directory, with the real convert and
// gzip: a run that finds the directory's lock taken (by the test itself,
// or by another run that is held up in its converter) is refused at once
// and changes nothing; the run that holds the lock finishes its own image;
// a run killed with SIGKILL takes its converter with it, and the lock that
// it left blocks nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/fault.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const std::string refusal = "reelpack: another reelpack run is working in this directory\n";

// How long a run that must be refused at once may take: generous for a
// loaded machine, and short, so that a run that waited for the lock fails
// the test within seconds instead of minutes.
constexpr std::chrono::seconds refusal_deadline{20};

// The lock a run takes, taken here: flock on a descriptor of the directory.
class held_directory_lock {
public:
    explicit held_directory_lock(const fs::path& dir) {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~held_directory_lock() { release(); }
    bool locked() const { return locked_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool locked_ = false;
};

// The user's sources of every kind.
void make_sources(const fs::path& dir) {
    make_gif(dir / "anim.gif", 2, 12, 8);
    make_image(dir / "a_0.png", 12, 8, 0);
    make_image(dir / "a_1.png", 12, 8, 1);
    make_image(dir / "b_0.png", 12, 8, 10);
    make_image(dir / "b_1.png", 12, 8, 11);
    // Raw frames of the screen's strip, which the console shows as meant.
    write_file(dir / "r0", random_bytes(960 * 128 * 4, 20));
    write_file(dir / "r1", random_bytes(960 * 128 * 4, 21));
    write_file(dir / "boot_animation.img", "earlier image");
}

// The frames that -sp gives for the stills, converted by hand.
fault::expected_image still_image(const fs::path& dir, const std::string& prefix) {
    fault::expected_image expected;
    expected.flags[0] = 1;  // loop
    expected.flags[1] = 1;  // compressed
    auto frames = fault::frames_by_hand({dir / (prefix + "0.png"), dir / (prefix + "1.png")}, 2);
    if (frames) expected.frames = *frames;
    return expected;
}

// While the directory's lock is held, every kind of run is refused before it
// looks at anything: no program starts, nothing changes, and a run whose
// source is missing gets the same refusal. Help, version and usage errors
// take no lock. Once the lock is free, the same runs work.
TEST(OneRunAtATime, ARunIsRefusedWhileTheLockIsHeldAndWorksOnceItIsFree) {
    logged_tools tools;
    make_sources(tools.dir.path);
    const std::vector<std::vector<std::string>> runs = {
        {"-g", "anim.gif"},  {"-sg", "anim.gif", "-parallel"}, {"-p", "a_%d.png", "-nocompress"},
        {"-sp", "a_%d.png"}, {"-sp", "b_%d.png", "-parallel"},  {"-lp", "a_%d.png"},
        {"-r", "r%d"},       {"-r", "r%d", "-nocompress"},
    };
    {
        held_directory_lock lock(tools.dir.path);
        ASSERT_TRUE(lock.locked());
        const snapshot before = take_snapshot(tools.dir.path);
        auto expect_refused = [&](const std::vector<std::string>& args) {
            run_options options;
            options.path_prefix = {tools.bin.path};
            options.deadline = refusal_deadline;
            run_result r = run_reelpack(tools.dir.path, args, options);
            std::string what = args[0] + " " + args[1];
            EXPECT_TRUE(r.exited) << what;
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, refusal) << what;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(take_snapshot(tools.dir.path), before) << what;
            EXPECT_FALSE(fs::exists(tools.log)) << what << ": a program was started";
        };
        for (const auto& args : runs) expect_refused(args);
        expect_refused({"-sp", "missing_%d.png"});

        run_result help = tools.reelpack({"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        run_result version = tools.reelpack({"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, "");
        run_result usage = tools.reelpack({"-x", "anim.gif"});
        EXPECT_EQ(usage.status, 255);
        EXPECT_EQ(usage.err.find("another reelpack run"), std::string::npos) << usage.err;
        EXPECT_EQ(take_snapshot(tools.dir.path), before);
    }
    const snapshot users = [&] {
        snapshot s = take_snapshot(tools.dir.path);
        s.erase("boot_animation.img");
        return s;
    }();
    // The same kinds of run work once the lock is free (one after another in
    // the directory, so that no run's leftovers meet another's).
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-sg", "anim.gif", "-parallel"}, {"-sp", "b_%d.png", "-parallel"},
                                               {"-r", "r%d"}, {"-r", "r%d", "-nocompress"}}) {
        run_result r = tools.reelpack(args);
        EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
        EXPECT_EQ(r.err, "") << args[0] << " " << args[1];
    }
    EXPECT_TRUE(fault::is_complete_image(read_file(tools.dir / "boot_animation.img"),
                                         [&] {
                                             fault::expected_image e;
                                             e.flags[0] = 1;
                                             e.flags[1] = 0;
                                             e.frames = {read_file(tools.dir / "r0"), read_file(tools.dir / "r1")};
                                             return e;
                                         }()));
    snapshot after = take_snapshot(tools.dir.path);
    after.erase("boot_animation.img");
    EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(users, after), std::vector<std::string>{});
}

// A fake convert whose first call waits until the test writes a word into
// the FIFO bin/go ("go" runs the real convert, anything else fails), after
// it has made bin/started; later calls run the real convert at once.
void write_waiting_convert(const fs::path& bin) {
    ASSERT_EQ(::mkfifo((bin / "go").c_str(), 0600), 0);
    write_script(bin, "convert",
                 "if mkdir \"" + (bin / "first").string() + "\" 2>/dev/null; then\n"
                 "  : >\"" + (bin / "started").string() + "\"\n"
                 "  read word <\"" + (bin / "go").string() + "\"\n"
                 "  [ \"$word\" = go ] || exit 3\n"
                 "fi\n"
                 "exec /usr/bin/convert \"$@\"\n");
}

// Waits until the fake convert has started in run; false when the tool ended
// first or the limit passed.
bool wait_for_started(fault::started_run& run, const fs::path& bin, std::chrono::milliseconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(bin / "started")) return true;
        if (run.tool_ended()) return false;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Writes word into the FIFO once the waiting convert has opened it.
bool tell_convert(const fs::path& bin, const std::string& word, std::chrono::milliseconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::open((bin / "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            std::string line = word + "\n";
            bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            ::close(fd);
            return written;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Two runs in one directory, made certain: the first run (-sp a_%d.png) is held up in
// its first conversion while the second (-sp b_%d.png -parallel) starts. The
// second is refused and changes nothing; once the first goes on, its image
// holds exactly its own frames.
TEST(OneRunAtATime, ASecondRunWhileTheFirstIsWorkingIsRefusedAndTheFirstFinishes) {
    fault::become_subreaper();
    scratch_dir dir, bin;
    make_sources(dir.path);
    write_waiting_convert(bin.path);
    const snapshot users = take_snapshot(dir.path);
    run_options options;
    options.cwd = dir.path;
    options.path_prefix = {bin.path};
    fault::started_run first({"-sp", "a_%d.png"}, options);
    ASSERT_TRUE(wait_for_started(first, bin.path)) << first.err();

    const snapshot while_first_works = take_snapshot(dir.path);
    run_options plain;
    plain.cwd = dir.path;
    plain.deadline = refusal_deadline;
    run_result second = run_reelpack(dir.path, {"-sp", "b_%d.png", "-parallel"}, plain);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, refusal);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(take_snapshot(dir.path), while_first_works);

    ASSERT_TRUE(tell_convert(bin.path, "go"));
    fault::run_end end = first.wait(120s);
    EXPECT_FALSE(end.timed_out);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << first.err();
    EXPECT_EQ(first.err(), "");
    EXPECT_TRUE(fault::is_complete_image(read_file(dir / "boot_animation.img"), still_image(dir.path, "a_")))
        << "the image is not exactly the first run's";
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(new_entries(users, after), std::vector<std::string>{});
    after.erase("boot_animation.img");
    snapshot users_only = users;
    users_only.erase("boot_animation.img");
    EXPECT_EQ(e2e::differences(users_only, after, e2e::compared::entries_of_before), "");
}

// Two runs started together, as a user may start them, several times. Which
// one gets the lock is up to the machine (and the first may even be done
// before the second starts): each run either writes its image or is refused
// with the one line; the image that stands at the end is exactly the frames
// of the run that succeeded last, never a mixture.
TEST(OneRunAtATime, TwoRunsStartedTogetherNeverMixTheirFrames) {
    fault::become_subreaper();
    scratch_dir dir;
    make_sources(dir.path);
    const fault::expected_image a = still_image(dir.path, "a_");
    const fault::expected_image b = still_image(dir.path, "b_");
    ASSERT_EQ(a.frames.size(), 2u);
    ASSERT_EQ(b.frames.size(), 2u);
    snapshot users = take_snapshot(dir.path);
    users.erase("boot_animation.img");
    run_options options;
    options.cwd = dir.path;
    for (int attempt = 0; attempt < 5; ++attempt) {
        fault::started_run run_a({"-sp", "a_%d.png"}, options);
        fault::started_run run_b({"-sp", "b_%d.png", "-parallel"}, options);
        fault::run_end end_a = run_a.wait(120s);
        fault::run_end end_b = run_b.wait(120s);
        ASSERT_FALSE(end_a.timed_out || end_b.timed_out);
        ASSERT_TRUE(end_a.exited && end_b.exited);
        for (auto* run : {&run_a, &run_b}) {
            const fault::run_end& end = run == &run_a ? end_a : end_b;
            if (end.status != 0) {
                EXPECT_EQ(end.status, 1);
                EXPECT_EQ(run->err(), refusal);
                EXPECT_EQ(run->out(), "");
            } else {
                EXPECT_EQ(run->err(), "");
            }
        }
        EXPECT_TRUE(end_a.status == 0 || end_b.status == 0);
        const std::string image = read_file(dir / "boot_animation.img");
        bool is_a = fault::is_complete_image(image, a), is_b = fault::is_complete_image(image, b);
        EXPECT_TRUE((is_a && end_a.status == 0) || (is_b && end_b.status == 0))
            << "the image holds neither run's frames alone (attempt " << attempt << ")";
        snapshot after = take_snapshot(dir.path);
        after.erase("boot_animation.img");
        EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(users, after), std::vector<std::string>{});
    }
}

// A run killed (SIGKILL) while its converter works takes the converter
// with it, and the lock that it held blocks nothing: the next run in the
// directory works and packs its own frames.
TEST(OneRunAtATime, ALockLeftByAKilledRunDoesNotBlockTheNextRun) {
    fault::become_subreaper();
    scratch_dir dir, bin;
    make_sources(dir.path);
    write_waiting_convert(bin.path);
    snapshot users = take_snapshot(dir.path);
    users.erase("boot_animation.img");
    run_options options;
    options.cwd = dir.path;
    options.path_prefix = {bin.path};
    fault::started_run killed({"-sp", "a_%d.png"}, options);
    ASSERT_TRUE(wait_for_started(killed, bin.path)) << killed.err();
    killed.signal_tool(SIGKILL);
    // The converter, which waits for a word that never comes, ends with
    // the run: nothing of the run is left to wait for.
    fault::run_end end = killed.wait(30s);
    EXPECT_FALSE(end.timed_out) << "a program of the killed run was still running after 30 s";
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.status, SIGKILL);

    run_options plain;
    plain.cwd = dir.path;
    plain.deadline = 60s;
    run_result next = run_reelpack(dir.path, {"-sp", "b_%d.png"}, plain);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_TRUE(fault::is_complete_image(read_file(dir / "boot_animation.img"), still_image(dir.path, "b_")));
    snapshot after = take_snapshot(dir.path);
    after.erase("boot_animation.img");
    EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(users, after), std::vector<std::string>{});
}

}  // namespace
