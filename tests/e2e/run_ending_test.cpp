// How a run ends, with the real convert and gzip: a failed step at any
// stage, a file-size limit, a reader that goes away, sources that the run
// must refuse before it starts, and what the same sources give twice.
// Whatever fails leaves the directory exactly as it was before the run.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "support/e2e.h"
#include "support/fault.h"

namespace {

using namespace e2e;

std::vector<std::string> tool_lines(const std::string& err) { return fault::tool_error_lines(err); }

// The user's sources of every kind, and an earlier image.
void make_all_sources(const fs::path& dir) {
    make_gif(dir / "anim.gif", 3, 24, 16);
    for (int i = 0; i < 3; ++i) make_image(dir / ("pic" + std::to_string(i) + ".png"), 24, 16, i);
    for (int i = 0; i < 3; ++i) write_file(dir / (std::string("r") + std::to_string(i)), random_bytes(300 * 1024, 30 + i));
    write_file(dir / "boot_animation.img", "earlier image");
    write_file(dir / "notes.txt", "the user's own notes\n");
}

// A step that fails at each stage, in each way: the fake program fails, is
// killed, or writes nothing; or a write of the image fails. Status 1, one
// line naming the program and the file, and the directory exactly as before.
TEST(RunEnding, AFailedStepAtAnyStageLeavesTheDirectoryAsItWas) {
    // A fake that writes nothing when its last argument holds FAKE_EMPTY,
    // and otherwise hands over to the logging fake beside it.
    const std::string empty_convert =
        "for last in \"$@\"; do :; done\n"
        "if [ -n \"$FAKE_EMPTY\" ]; then case \"$last\" in *\"$FAKE_EMPTY\"*) exit 0;; esac; fi\n"
        "exec \"$(dirname \"$0\")/logged/convert\" \"$@\"\n";
    const std::string empty_gzip =
        "for last in \"$@\"; do :; done\n"
        "if [ -n \"$FAKE_EMPTY\" ]; then case \"$last\" in *\"$FAKE_EMPTY\"*) exit 0;; esac; fi\n"
        "exec \"$(dirname \"$0\")/logged/gzip\" \"$@\"\n";
    struct failed_step {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string message;
        long file_limit_kb = 0;  // a file-size limit for the run
        bool resource_hint = false;  // a hint about ImageMagick's limits follows the error
    };
    const failed_step cases[] = {
        {"the split fails", {"-sg", "anim.gif"}, {{"FAKE_CONVERT_FAIL", "frame.png"}},
         "convert failed to split \"anim.gif\" (exit status 7)", 0, true},
        {"the split is killed", {"-g", "anim.gif", "-nocompress"}, {{"FAKE_CONVERT_SIGNAL", "frame.png"}},
         "convert failed to split \"anim.gif\" (killed by SIGKILL)", 0, true},
        {"the split writes nothing", {"-lg", "anim.gif"}, {{"FAKE_EMPTY", "frame.png"}},
         "convert left no split frames from \"anim.gif\""},
        {"a split frame's conversion fails", {"-sg", "anim.gif"}, {{"FAKE_CONVERT_FAIL", "frame_2.rgba"}},
         "convert failed on \"frame-2.png\" (exit status 7)"},
        {"a still's conversion is killed", {"-p", "pic%d.png"}, {{"FAKE_CONVERT_SIGNAL", "frame_1.rgba"}},
         "convert failed on \"pic1.png\" (killed by SIGKILL)"},
        {"a conversion writes nothing", {"-lp", "pic%d.png", "-nocompress"}, {{"FAKE_EMPTY", "frame_2.rgba"}},
         "convert left no \"frame_2.rgba\" from \"pic2.png\""},
        {"a compression fails", {"-g", "anim.gif"}, {{"FAKE_GZIP_FAIL", "frame_1.rgba"}},
         "gzip failed on \"frame_1.rgba\" (exit status 7)"},
        {"a compression is killed", {"-sp", "pic%d.png"}, {{"FAKE_GZIP_SIGNAL", "frame_2.rgba"}},
         "gzip failed on \"frame_2.rgba\" (killed by SIGKILL)"},
        {"a compression writes nothing", {"-r", "r%d"}, {{"FAKE_EMPTY", "r1"}}, "gzip left no \"r1.gz\" from \"r1\""},
        {"the image of raw frames meets a file-size limit", {"-r", "r%d", "-nocompress"}, {},
         "File too large", 600},
        {"the image of compressed frames meets a file-size limit", {"-r", "r%d"}, {}, "File too large", 600},
        {"a converted frame meets a file-size limit", {"-sg", "anim.gif"}, {},
         "convert failed on \"frame-0.png\" (", 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir, bin, logs;
        write_logging_fakes(bin / "logged", logs / "calls");
        write_script(bin.path, "convert", empty_convert);
        write_script(bin.path, "gzip", empty_gzip);
        make_all_sources(dir.path);
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.cwd = dir.path;
        options.path_prefix = {bin.path};
        options.env = c.env;
        std::vector<std::string> argv;
        if (c.file_limit_kb > 0) {
            // The limit is set in a shell that then becomes the tool.
            // bash counts the limit in kilobytes.
            argv = {"/bin/bash", "-c", "ulimit -f " + std::to_string(c.file_limit_kb) + " && exec \"$@\"", "bash"};
        }
        argv.push_back(reelpack_binary());
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_result r = run(argv[0], argv, options);
        EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> lines = tool_lines(r.err);
        ASSERT_EQ(lines.size(), c.resource_hint ? 2u : 1u) << r.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << r.err;
        if (c.resource_hint) {
            EXPECT_EQ(lines[1].rfind("reelpack: hint: ImageMagick may have stopped at one of its resource limits", 0),
                      0u)
                << r.err;
        }
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    }
}

// A run whose standard output goes away (`reelpack ... | head -1`) long
// before its image is renamed stops and leaves the directory as it was, so
// the next run succeeds. A raw run has printed everything before its
// rename: it either replaced the image and ends with 0, or kept the earlier
// one and ends with 1, never the mix.
TEST(RunEnding, AReaderThatGoesAwayLeavesNothingOrAWholeImage) {
    struct cut_case {
        const char* what;
        std::vector<std::string> args;
        bool stops;  // the reader goes away before the rename
    };
    const cut_case cases[] = {
        {"a GIF run", {"-sg", "anim.gif"}, true},
        {"a still-image run", {"-p", "pic%d.png"}, true},
        {"a raw run", {"-r", "r%d", "-nocompress"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        make_all_sources(dir.path);
        snapshot before = take_snapshot(dir.path);
        std::vector<std::string> argv = {"/bin/bash", "-c", "\"$@\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}",
                                         "bash", reelpack_binary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_options options;
        options.cwd = dir.path;
        run_result r = run(argv[0], argv, options);
        ASSERT_TRUE(r.exited);
        snapshot after = take_snapshot(dir.path);
        if (r.status == 1) {
            EXPECT_EQ(tool_lines(r.err), std::vector<std::string>{"reelpack: cannot write to standard output"});
            EXPECT_EQ(e2e::differences(before, after), "");
        } else {
            EXPECT_FALSE(c.stops) << "the run went on after its reader had gone";
            EXPECT_EQ(r.status, 0) << r.err;
            // The raw frames are not of the console's sizes.
            EXPECT_EQ(r.err, odd_frames_warning(3, 3, "r0", "", 300 * 1024));
            image_contents image = parse_image(read_file(dir / "boot_animation.img"));
            EXPECT_TRUE(image.well_formed);
            EXPECT_EQ(image.records.size(), 3u);
            snapshot users = before;
            users.erase("boot_animation.img");
            EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
            EXPECT_EQ(new_entries(before, after), std::vector<std::string>{});
        }
        if (c.stops) {
            EXPECT_EQ(r.status, 1);
        }
        // The next run starts clean.
        run_result next = run_reelpack(dir.path, c.args);
        EXPECT_EQ(next.status, 0) << next.err;
    }
}

// A two-frame GIF, and a still image, at a name that the converter would
// take for another format.
void gif_at(const fs::path& dir, const std::string& name) {
    make_gif(dir / "made.gif", 2, 8, 8);
    fs::rename(dir / "made.gif", dir / name);
}

void still_at(const fs::path& dir, const std::string& name, int seed) {
    make_image(dir / "made.png", 8, 8, seed);
    fs::rename(dir / "made.png", dir / name);
}

bool can_run_unprivileged() { return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }

// Sources that a converted or raw run must refuse before any program runs:
// a source that is a raw frame of the working directory (by name, by
// another name for it, through a link), a still image or raw frame that is
// there but cannot be read, and a name too long further on in the series.
// Every file stays as it was.
TEST(RunEnding, SourcesRefusedBeforeAnyProgramRuns) {
    struct source_case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(const fs::path&)> make;
        std::string message;
        bool unprivileged = false;  // run as nobody, with index 2 unreadable
    };
    // Index 10 makes a 128-byte name of stem + "%d.png", and of raw + "%d"
    // with ".gz" added; the indexes before it make 127 bytes.
    const std::string stem(122, 'n'), raw(123, 'r');
    const source_case cases[] = {
        {"a GIF named as a raw frame", {"-sg", "frame_0.rgba"},
         [](const fs::path& d) { gif_at(d, "frame_0.rgba"); },
         "\"frame_0.rgba\" is a raw frame of the working directory, which the run writes over and deletes"},
        {"a GIF named as a compressed frame, with ./", {"-g", "./frame_1.rgba.gz"},
         [](const fs::path& d) { gif_at(d, "frame_1.rgba.gz"); },
         "\"./frame_1.rgba.gz\" is \"frame_1.rgba.gz\", a compressed frame of the working directory"},
        {"a GIF linked to a raw frame", {"-lg", "anim.gif"},
         [](const fs::path& d) {
             gif_at(d, "frame_0.rgba");
             fs::create_symlink("frame_0.rgba", d / "anim.gif");
         },
         "\"anim.gif\" is \"frame_0.rgba\", a raw frame of the working directory"},
        {"stills named as raw frames", {"-p", "frame_%d.rgba"},
         [](const fs::path& d) {
             for (int i = 0; i < 3; ++i) still_at(d, "frame_" + std::to_string(i) + ".rgba", i);
         },
         "\"frame_0.rgba\" is a raw frame of the working directory"},
        {"a later still is a compressed frame", {"-sp", "pic%d.png"},
         [](const fs::path& d) {
             for (int i = 0; i < 3; ++i) still_at(d, "pic" + std::to_string(i) + ".png", i);
             fs::create_hard_link(d / "pic2.png", d / "frame_7.rgba.gz");
         },
         "\"pic2.png\" is \"frame_7.rgba.gz\", a compressed frame of the working directory"},
        {"an unreadable still at index 2", {"-sp", "pic%d.png"},
         [](const fs::path& d) {
             for (int i = 0; i < 4; ++i) make_image(d / ("pic" + std::to_string(i) + ".png"), 8, 8, i);
         },
         "\"pic2.png\" cannot be read: Permission denied", true},
        {"an unreadable raw frame at index 2", {"-r", "r%d"},
         [](const fs::path& d) {
             for (int i = 0; i < 4; ++i) write_file(d / (std::string("r") + std::to_string(i)), "raw");
         },
         "\"r2\" cannot be read: Permission denied", true},
        {"a 128-byte name at index 10", {"-p", stem + "%d.png"},
         [stem](const fs::path& d) {
             for (int i = 0; i < 11; ++i) still_at(d, stem + std::to_string(i) + ".png", i);
         },
         stem + "10.png\" is 128 bytes long; names may be at most 127 bytes"},
        {"a raw name of 128 bytes with .gz at index 10", {"-r", raw + "%d"},
         [raw](const fs::path& d) {
             for (int i = 0; i < 11; ++i) write_file(d / (raw + std::to_string(i)), "raw");
         },
         raw + "10.gz\" is 128 bytes long; names may be at most 127 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unprivileged && !can_run_unprivileged()) {
            std::cout << "[ skipped ] " << c.what << ": needs root and setpriv to run as an unprivileged user\n";
            continue;
        }
        scratch_dir dir, bin, logs;
        write_logging_fakes(bin.path, logs / "calls");
        c.make(dir.path);
        write_file(dir / "boot_animation.img", "earlier image");
        run_options options;
        options.cwd = dir.path;
        options.path_prefix = {bin.path};
        std::vector<std::string> argv = {reelpack_binary()};
        if (c.unprivileged) {
            // Everyone may read and enter; the file at index 2 nobody may read.
            fs::permissions(dir.path, fs::perms::all);
            fs::permissions(bin.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
            for (const auto& entry : fs::directory_iterator(bin.path))
                fs::permissions(entry.path(), fs::perms::all);
            fs::permissions(logs.path, fs::perms::all);
            for (const auto& entry : fs::directory_iterator(dir.path))
                fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
            std::string third = c.args[0] == "-r" ? "r2" : "pic2.png";
            fs::permissions(dir / third, fs::perms::owner_write);
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", reelpack_binary()};
        }
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        snapshot before = take_snapshot(dir.path);
        run_result r = run(argv[0], argv, options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> lines = tool_lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(read_call_log(logs / "calls", "convert").empty());
        EXPECT_TRUE(read_call_log(logs / "calls", "gzip").empty());
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    }
}

// A 16-bit source gives the console's 4 bytes a pixel, resized or at its
// own size, and exactly what the converter gives by hand with 8-bit samples.
TEST(RunEnding, SixteenBitStillsGiveFourBytesAPixel) {
    struct depth_case {
        const char* type;
        std::size_t frame_bytes;
        std::vector<std::string> geometry;
    };
    const depth_case cases[] = {
        {"-sp", 960u * 544u * 4u, {"-resize", "960x544!"}},
        {"-lp", 960u * 128u * 4u, {"-resize", "960x128!"}},
        {"-p", 30u * 20u * 4u, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        scratch_dir dir;
        convert_by_hand(dir.path, {"-size", "30x20", "gradient:navy-orange", "-depth", "16", "deep0.png"});
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {c.type, "deep%d.png", "-nocompress"});
        ASSERT_EQ(r.status, 0) << r.err;
        // At its own size the frame is not one of the console's.
        EXPECT_EQ(r.err, c.geometry.empty() ? odd_frames_warning(1, 1, "frame_0.rgba", "deep0.png", c.frame_bytes) : "");
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        ASSERT_EQ(image.records.size(), 1u);
        EXPECT_EQ(image.records[0].size(), c.frame_bytes);
        std::vector<std::string> by_hand = {"deep0.png", "-delete", "1--1", "-auto-orient"};
        by_hand.insert(by_hand.end(), c.geometry.begin(), c.geometry.end());
        by_hand.insert(by_hand.end(), {"-depth", "8", "rgba:by_hand.rgba"});
        convert_by_hand(dir.path, by_hand);
        EXPECT_TRUE(image.records[0] == read_file(dir / "by_hand.rgba"));
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
    }
}

// A compressed frame that an earlier, killed run left after this run's
// frames is neither packed nor changed; one warning names it.
TEST(RunEnding, AStaleCompressedFrameAfterTheRunsOwnIsWarnedOfAndLeft) {
    for (std::string type : {"-sg", "-g"}) {
        SCOPED_TRACE(type);
        scratch_dir dir;
        make_gif(dir / "anim.gif", 3, 24, 16);
        write_file(dir / "frame_3.rgba.gz", "left by a killed run");
        snapshot before = take_snapshot(dir.path);
        run_result r = run_reelpack(dir.path, {type, "anim.gif"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "reelpack: warning: \"frame_3.rgba.gz\" was left by an earlier run; it is not part of this "
                         "image and stays as it is\n" +
                             (type == "-g" ? odd_frames_warning(3, 3, "frame_0.rgba", "anim.gif", 24 * 16 * 4) : ""));
        EXPECT_EQ(r.out.find("frame_3"), std::string::npos) << r.out;
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        EXPECT_EQ(image.records.size(), 3u);
        EXPECT_EQ(image.last_frame, 2);
        snapshot after = take_snapshot(dir.path);
        EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
    }
}

// The same sources give the same image bytes: runs a second apart, and a
// run with -parallel.
TEST(RunEnding, TheSameSourcesGiveTheSameImage) {
    struct same_case {
        const char* what;
        std::vector<std::string> args;
    };
    const same_case cases[] = {
        {"a GIF", {"-sg", "anim.gif"}},
        {"still images", {"-lp", "pic%d.png"}},
        {"raw frames", {"-r", "r%d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        make_all_sources(dir.path);
        snapshot before = take_snapshot(dir.path);
        std::map<std::string, fs::file_time_type> times;
        for (const auto& entry : fs::directory_iterator(dir.path)) times[entry.path().filename()] = entry.last_write_time();
        std::vector<std::string> images;
        for (int run = 0; run < 3; ++run) {
            std::vector<std::string> args = c.args;
            if (run == 2) args.push_back("-parallel");
            if (run > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            run_result r = run_reelpack(dir.path, args);
            ASSERT_EQ(r.status, 0) << r.err;
            images.push_back(read_file(dir / "boot_animation.img"));
        }
        EXPECT_TRUE(images[0] == images[1]) << "two runs a second apart differ";
        EXPECT_TRUE(images[0] == images[2]) << "the run with -parallel differs";
        EXPECT_EQ(parse_image(images[0]).records.size(), 3u);
        // The sources, their times included, are as they were.
        snapshot users = before;
        users.erase("boot_animation.img");
        EXPECT_EQ(e2e::differences(users, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
        for (const auto& [name, time] : times)
            if (name != "boot_animation.img") {
                EXPECT_TRUE(fs::last_write_time(dir / name) == time) << name;
            }
    }
}

// A temporary image that a killed run left is removed by the next run that
// writes an image; one that a running writer holds locked, and names of
// another pattern, stay.
// A caller that ignores SIGCHLD (the setting is inherited across exec)
// would have the kernel collect the tool's children before it can wait
// for them; the run sets it back and goes on as usual.
TEST(RunEnding, AnIgnoredSigchldFromTheCallerChangesNothing) {
    scratch_dir dir;
    for (int i = 0; i < 2; ++i) make_image(dir / ("pic" + std::to_string(i) + ".png"), 8, 6, i);
    snapshot before = take_snapshot(dir.path);
    const std::string tool = reelpack_binary();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGCHLD, SIG_IGN);
        int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::chdir(dir.path.c_str()) != 0) ::_exit(120);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execl(tool.c_str(), tool.c_str(), "-sp", "pic%d.png", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    int status = wait_or_kill(child, "reelpack");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    image_contents image = parse_image(read_file(dir / "boot_animation.img"));
    EXPECT_TRUE(image.well_formed);
    EXPECT_EQ(image.records.size(), 2u);
    snapshot after = take_snapshot(dir.path);
    EXPECT_EQ(e2e::differences(before, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(new_entries(before, after), std::vector<std::string>{"boot_animation.img"});
}

// The programs run in process groups of their own, in the background of
// the terminal. On a terminal set to "tostop" a program that writes there
// (here a fake convert that speaks on standard error) must not be stopped,
// which would leave the run waiting for ever.
TEST(RunEnding, ProgramsMayWriteToATerminalThatStopsBackgroundWriters) {
    scratch_dir dir, bin;
    make_image(dir / "p0.png", 8, 8, 1);
    write_script(bin.path, "convert", "echo 'fake convert speaks on the terminal' >&2\nexec /usr/bin/convert \"$@\"\n");
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    const std::string path = bin.path.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    const std::string tool = reelpack_binary();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A session of its own whose controlling terminal is the pty.
        ::setsid();
        int fd = ::open(terminal.c_str(), O_RDWR);
        if (fd < 0) ::_exit(120);
        for (int n = 0; n < 3; ++n) ::dup2(fd, n);
        if (::chdir(dir.path.c_str()) != 0) ::_exit(121);
        ::setenv("PATH", path.c_str(), 1);
        ::execl("/bin/sh", "sh", "-c", "stty tostop && exec \"$0\" \"$@\"", tool.c_str(), "-p", "p%d.png",
                "-nocompress", static_cast<char*>(nullptr));
        ::_exit(122);
    }
    std::string seen;
    int status = 0;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[1024];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    ASSERT_TRUE(ended) << "the run hung; the terminal showed: " << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find("fake convert speaks on the terminal"), std::string::npos) << seen;
    EXPECT_NE(seen.find("...done [boot_animation.img]"), std::string::npos) << seen;
}

}  // namespace
