// What the caller's process settings do to a run: signals that the caller
// ignored (as nohup does) stay ignored in the tool and in its programs; a
// SIGQUIT where core dumps are allowed leaves no core file; the image's
// mode follows the umask. A shell sets each of them and then becomes the
// tool, as it would for a user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <sstream>
#include <thread>

#include "support/e2e.h"
#include "support/fault.h"

namespace {

using namespace e2e;

// The argument vector of a shell that runs setup and then becomes the tool
// with args.
std::vector<std::string> after_shell(const std::string& setup, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", setup + " && exec \"$@\"", "sh", reelpack_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The signals in the mask of a "SigIgn:" line of /proc/PID/status.
std::set<int> ignored_signals(const std::string& line) {
    std::uint64_t mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    std::set<int> signals;
    for (int s = 1; s <= 64; ++s)
        if (mask & (std::uint64_t{1} << (s - 1))) signals.insert(s);
    return signals;
}

// The tool (the fake's parent) and each of its programs (the fake itself)
// report which signals they ignore; the real program then does the work.
TEST(CallerSettings, SignalsThatTheCallerIgnoredStayIgnoredInTheRunAndItsPrograms) {
    struct ignore_case {
        const char* what;
        std::vector<std::string> wrapper;  // before the tool; empty: none
        std::set<int> ignored;
    };
    const ignore_case cases[] = {
        {"nothing ignored", {}, {}},
        {"nohup", {"/usr/bin/nohup"}, {SIGHUP}},
        {"SIGHUP and SIGINT ignored", {"/bin/sh", "-c", "trap '' HUP INT && exec \"$@\"", "sh"}, {SIGHUP, SIGINT}},
    };
    // Signals whose disposition the tool sets for itself, and which its
    // programs get back as the caller left them.
    const std::set<int> watched = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ};
    // What this process ignores (under a caller's nohup, say) every run
    // inherits.
    std::set<int> inherited;
    {
        std::istringstream status(read_file("/proc/self/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigIgn:", 0) == 0) inherited = ignored_signals(line);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir, bin;
        const fs::path log = bin / "signals.log";
        for (std::string name : {"convert", "gzip"})
            write_script(bin.path, name,
                         "{ printf 'tool '; grep '^SigIgn:' /proc/$PPID/status; printf '" + name +
                             " '; grep '^SigIgn:' /proc/$$/status; } >> '" + log.string() + "'\n"
                             "exec /usr/bin/" + name + " \"$@\"\n");
        make_image(dir / "pic0.png", 8, 6, 1);
        snapshot before = take_snapshot(dir.path);
        std::vector<std::string> argv = c.wrapper;
        argv.push_back(reelpack_binary());
        argv.insert(argv.end(), {"-sp", "pic%d.png"});
        run_options options;
        options.cwd = dir.path;
        options.path_prefix = {bin.path};
        run_result r = run(argv[0], argv, options);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream lines(read_file(log));
        std::string who, line;
        std::set<std::string> reported;
        while (lines >> who && std::getline(lines, line)) {
            reported.insert(who);
            std::set<int> seen = ignored_signals(line);
            for (int s : watched) {
                // The tool itself ignores SIGPIPE and SIGXFSZ, so that a
                // failed write is reported; its programs get the default.
                bool by_caller = c.ignored.count(s) || (inherited.count(s) && s != SIGPIPE && s != SIGXFSZ);
                bool expected = by_caller || (who == "tool" && (s == SIGPIPE || s == SIGXFSZ));
                EXPECT_EQ(seen.count(s) == 1, expected) << who << ", " << sigabbrev_np(s) << ":" << line;
            }
        }
        EXPECT_EQ(reported, (std::set<std::string>{"tool", "convert", "gzip"}));
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
}

// A SIGQUIT ends the run by SIGQUIT once its programs have ended and its
// files are gone, but without the core dump that is the signal's default
// action: the user's directory gets no core file, even where the caller
// allows core files of any size.
TEST(CallerSettings, SigquitWithCoreDumpsAllowedLeavesNoCoreFile) {
    const std::string pattern = read_file("/proc/sys/kernel/core_pattern");
    ASSERT_EQ(pattern.substr(0, 4), "core")
        << "the kernel writes core files by " << pattern << "; the test needs the plain \"core\" pattern";
    for (std::vector<std::string> args : {std::vector<std::string>{"-sp", "pic%d.png"},
                                          std::vector<std::string>{"-r", "r%d"}}) {
        SCOPED_TRACE(args[0]);
        scratch_dir dir, bin, out;
        const fs::path log = bin / "calls.log";
        write_logging_fakes(bin.path, log);
        make_image(dir / "pic0.png", 8, 6, 1);
        write_file(dir / "r0", random_bytes(1000, 5));
        write_file(dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.cwd = dir.path;
        options.path_prefix = {bin.path};
        // The program hangs until the tool passes the signal on.
        options.env = {{"FAKE_CONVERT_HANG", ".rgba"}, {"FAKE_GZIP_HANG", "r0"}};
        std::vector<std::string> argv = after_shell("ulimit -c unlimited", args);
        pid_t pid = start(argv[0], argv, options, out.path);
        const std::string program = args[0] == "-r" ? "gzip" : "convert";
        auto deadline = std::chrono::steady_clock::now() + run_deadline;
        while (read_call_log(log, program).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(read_call_log(log, program).size(), 1u) << read_file(out / "err.txt");
        ::kill(pid, SIGQUIT);
        int status = wait_or_kill(pid, "reelpack");
        ASSERT_TRUE(WIFSIGNALED(status)) << read_file(out / "err.txt");
        EXPECT_EQ(WTERMSIG(status), SIGQUIT);
        EXPECT_FALSE(WCOREDUMP(status)) << "the run dumped core";
        EXPECT_EQ(fault::tool_error_lines(read_file(out / "err.txt")),
                  std::vector<std::string>{"reelpack: interrupted by SIGQUIT"});
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    }
}

// The image is made under a temporary name that only its owner may read;
// the finished image gets the mode that the umask gives a new file.
TEST(CallerSettings, TheImagesModeFollowsTheUmask) {
    struct mode_case {
        const char* umask;
        fs::perms mode;
    };
    using p = fs::perms;
    const mode_case cases[] = {
        {"022", p::owner_read | p::owner_write | p::group_read | p::others_read},
        {"077", p::owner_read | p::owner_write},
        {"027", p::owner_read | p::owner_write | p::group_read},
    };
    for (const auto& c : cases) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string("umask ") + c.umask + (earlier ? ", over an earlier image of mode 0666" : ""));
            scratch_dir dir;
            write_file(dir / "r0", random_bytes(1000, 9));
            if (earlier) {
                write_file(dir / "boot_animation.img", "earlier image");
                fs::permissions(dir / "boot_animation.img", p::owner_read | p::owner_write | p::group_read |
                                                                p::group_write | p::others_read | p::others_write);
            }
            snapshot before = take_snapshot(dir.path);
            before.erase("boot_animation.img");
            std::vector<std::string> argv = after_shell(std::string("umask ") + c.umask, {"-r", "r%d", "-nocompress"});
            run_options options;
            options.cwd = dir.path;
            run_result r = run(argv[0], argv, options);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(fs::status(dir / "boot_animation.img").permissions() & p::all, c.mode);
            EXPECT_EQ(parse_image(read_file(dir / "boot_animation.img")).records.size(), 1u);
            EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
        }
    }
}

}  // namespace
