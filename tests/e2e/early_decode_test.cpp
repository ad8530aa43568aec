// A -parallel clip run that compresses starts ffmpeg at once, beside
// ffprobe, with the decoding arguments of a clip without an alpha plane,
// with the real ffmpeg, ffprobe and gzip. Until the probe and the checks
// have passed, ffmpeg is held as soon as it has written a frame and what
// it says is kept: a clip that the probe or a check refuses gives exactly
// the run's words without -parallel and leaves the directory as it was; an
// alpha WebM has the early decode stopped, its frames removed and the
// decode started again with libvpx; a signal while ffmpeg is held ends the
// run and every program of it; and once the decode is the run's, what
// ffmpeg said comes through once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/fault.h"
#include "support/time_limit.h"
#include "support/video.h"

namespace {

using namespace fault;
using e2e::read_file;
using e2e::scratch_dir;
using e2e::snapshot;
using e2e::take_snapshot;

// ffprobe and ffmpeg name their parts with the addresses they have in
// memory ("[mov,mp4,... @ 0x55e17a615f80]"), which differ from run to run.
std::string without_addresses(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "0x") == 0) {
            plain += "0x?";
            i += 2;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
        } else {
            plain += text[i++];
        }
    }
    return plain;
}

// How often needle stands in text.
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Stand-ins for ffmpeg and ffprobe, first on PATH, that run the real ones.
// The stand-in ffmpeg logs each argument vector as the logging fakes do
// (e2e::read_call_log reads them) into STANDIN_LOG/calls.log; for a decode
// into raw frames (its last argument frame_%d.rgba) it appends its process
// id, which the real ffmpeg keeps through the exec, to
// STANDIN_LOG/ffmpeg-pids and the number of raw frames that stand in the
// working directory to STANDIN_LOG/frames-at-start, and writes the line STANDIN_SAY (when set) to its
// standard error and then notes that in STANDIN_LOG/said. The first call of
// the stand-in ffprobe waits, before it runs the real one, when
// STANDIN_PROBE_WAIT says so:
//   said   until the stand-in ffmpeg has written its line;
//   held   until frame_0.rgba stands in the working directory and the first
//          decode's ffmpeg is stopped (state T); it gives up at once when
//          that ffmpeg has ended instead ("ffmpeg ended").
// It waits for at least 60 seconds (only so that a tool that never gets
// there fails the test rather than hangs it) and notes in
// STANDIN_LOG/probe-waited what came ("said", "held", "ffmpeg ended" or
// "limit passed"). With STANDIN_PROBE_STAY set it then becomes a sleep of
// 60 seconds, which a signal ends (and a run that is not signalled fails
// on its empty report).
struct early_stand_ins {
    scratch_dir bin;
    early_stand_ins() {
        e2e::write_script(bin.path, "ffmpeg",
                          "LC_ALL=C; export LC_ALL\n"
                          "entry=$(printf '@%s\\n%s\\n' ffmpeg \"$#\"\n"
                          "  for a in \"$@\"; do printf '%s:%s' \"${#a}\" \"$a\"; done; printf x)\n"
                          "printf '%s' \"${entry%x}\" >> \"$STANDIN_LOG/calls.log\" || exit 9\n"
                          "for last in \"$@\"; do :; done\n"
                          "if [ \"$last\" = 'frame_%d.rgba' ]; then\n"
                          "  printf '%s\\n' \"$$\" >> \"$STANDIN_LOG/ffmpeg-pids\" || exit 9\n"
                          "  standing=0\n"
                          "  for f in frame_*.rgba; do if [ -e \"$f\" ]; then standing=$((standing + 1)); fi; done\n"
                          "  printf '%s\\n' \"$standing\" >> \"$STANDIN_LOG/frames-at-start\" || exit 9\n"
                          "  if [ -n \"$STANDIN_SAY\" ]; then\n"
                          "    printf '%s\\n' \"$STANDIN_SAY\" >&2 || exit 9\n"
                          "    : > \"$STANDIN_LOG/said\" || exit 9\n"
                          "  fi\n"
                          "fi\n"
                          "exec /usr/bin/ffmpeg \"$@\"\n");
        e2e::write_script(bin.path, "ffprobe",
                          "if [ -n \"$STANDIN_PROBE_WAIT\" ] && mkdir \"$STANDIN_LOG/probing\" 2>/dev/null; then\n"
                          "  result='limit passed'\n"
                          "  tries=0\n"
                          "  while [ $tries -lt 6000 ]; do\n"
                          "    if [ \"$STANDIN_PROBE_WAIT\" = said ] && [ -e \"$STANDIN_LOG/said\" ]; then\n"
                          "      result=said; break\n"
                          "    fi\n"
                          "    pid=$(head -n 1 \"$STANDIN_LOG/ffmpeg-pids\" 2>/dev/null)\n"
                          "    if [ \"$STANDIN_PROBE_WAIT\" = held ] && [ -n \"$pid\" ]; then\n"
                          "      stat=$(cat \"/proc/$pid/stat\" 2>/dev/null)\n"
                          "      state=${stat##*) }\n"
                          "      state=${state%% *}\n"
                          "      case \"$state\" in\n"
                          "        T) if [ -e frame_0.rgba ]; then result=held; break; fi;;\n"
                          "        ''|Z|X) result='ffmpeg ended'; break;;\n"
                          "      esac\n"
                          "    fi\n"
                          "    tries=$((tries + 1))\n"
                          "    sleep 0.01\n"
                          "  done\n"
                          "  printf '%s\\n' \"$result\" > \"$STANDIN_LOG/probe-waited\" || exit 9\n"
                          "  if [ -n \"$STANDIN_PROBE_STAY\" ]; then exec sleep 60; fi\n"
                          "fi\n"
                          "exec /usr/bin/ffprobe \"$@\"\n");
    }
    // The options of a run in dir that logs into log, with env added.
    e2e::run_options options(const fs::path& dir, const fs::path& log,
                             const std::map<std::string, std::string>& env = {}) const {
        e2e::run_options o;
        o.cwd = dir;
        o.path_prefix = {bin.path};
        o.env = env;
        o.env["STANDIN_LOG"] = log.string();
        return o;
    }
};

// What the stand-ins noted in log.
std::string noted(const fs::path& log, const std::string& name) {
    const fs::path note = log / name;
    return fs::exists(note) ? read_file(note) : "";
}
std::vector<pid_t> decoder_pids(const fs::path& log) {
    std::vector<pid_t> pids;
    std::istringstream lines(noted(log, "ffmpeg-pids"));
    for (std::string line; std::getline(lines, line);) pids.push_back(static_cast<pid_t>(std::stol(line)));
    return pids;
}
// The logged argument vectors of ffmpeg's decodes into raw frames.
std::vector<std::vector<std::string>> decodes(const fs::path& log) {
    std::vector<std::vector<std::string>> found;
    for (const auto& call : e2e::read_call_log(log / "calls.log", "ffmpeg"))
        if (!call.empty() && call.back() == "frame_%d.rgba") found.push_back(call);
    return found;
}

void require_real_programs() {
    video::require_ffmpeg();
    ASSERT_TRUE(fs::exists("/usr/bin/gzip")) << "this test needs /usr/bin/gzip: apt-get install gzip";
}

// Each test's start: a time limit (a run that hangs fails well within it),
// the real programs, and this process as the subreaper that inherits what
// a run would leave.
void begin_early_test() {
    unit_test::limit_this_test(std::chrono::seconds(240));
    require_real_programs();
    become_subreaper();
}

// After a run that made the image: every other file of the directory is
// byte-identical, and nothing new stands there (the directory held an
// earlier image).
void expect_the_users_files_and_the_image(const snapshot& before, const fs::path& dir) {
    const snapshot after = take_snapshot(dir);
    snapshot users = before;
    users.erase("boot_animation.img");
    EXPECT_EQ(e2e::differences(users, after, e2e::compared::entries_of_before), "");
    EXPECT_EQ(e2e::new_entries(before, after), std::vector<std::string>{});
}

// A clip made once, with a fixed modification time (which gzip stores for
// every frame), copied into each run's directory.
void copy_clip(const fs::path& clip, const fs::path& to) {
    fs::copy_file(clip, to / clip.filename());
    fs::last_write_time(to / clip.filename(), fs::last_write_time(clip));
}
void age(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24)); }

// A directory with the clip and a file of the user's.
void fill_run_dir(const fs::path& clip, const fs::path& dir) {
    copy_clip(clip, dir);
    e2e::write_file(dir / "notes.txt", "the user's own file\n");
    e2e::write_file(dir / "boot_animation.img", "an earlier image");
}

// A clip of 100 frames of 64x48 at ten a second: its decode to screen
// frames takes far longer than the tool takes to see the first of them.
fs::path make_long_clip(const fs::path& dir) {
    const fs::path clip = dir / "clip.mp4";
    video::make_clip(clip, "testsrc2=size=64x48:rate=10:duration=10",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    age(clip);
    return clip;
}

// Waits for the tool itself to end (a run that hangs is stopped after the
// limit by run.wait). Once it has ended, a program that it left would now
// be this process's child as the subreaper: none may be.
run_end end_of_run(started_run& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!run.tool_ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (run.tool_ended()) {
        std::ostringstream left;
        for (const auto& [pid, name] : processes_with_parent(::getpid()))
            for (pid_t inherited : started_run::inherited_programs())
                if (pid == inherited) left << pid << " (" << name << ") ";
        EXPECT_EQ(left.str(), "") << "a program of the run was left";
    }
    const run_end end = run.wait(std::chrono::seconds(20));
    EXPECT_FALSE(end.timed_out) << "the run did not end";
    return end;
}

// Every decode that the run started has ended and been collected.
void expect_decoders_gone(const fs::path& log) {
    for (pid_t pid : decoder_pids(log)) EXPECT_EQ(process_state(pid), 0) << "ffmpeg " << pid << " was left";
}

// The reference: the same run without -parallel, in a directory of its
// own, with the stand-ins on PATH but waiting for nothing.
struct sequential_run {
    e2e::run_result result;
    std::string image;
};
sequential_run run_sequential(const early_stand_ins& stand_ins, const fs::path& clip,
                              const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    scratch_dir dir;
    scratch_dir log;
    fill_run_dir(clip, dir.path);
    const snapshot before = take_snapshot(dir.path);
    std::vector<std::string> argv = {e2e::reelpack_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    sequential_run run;
    run.result = e2e::run(e2e::reelpack_binary(), argv, stand_ins.options(dir.path, log.path, env));
    if (run.result.exited && run.result.status == 0) run.image = read_file(dir / "boot_animation.img");
    else EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
    return run;
}

std::vector<std::string> with_parallel(std::vector<std::string> args) {
    args.push_back("-parallel");
    return args;
}

// A clip that ffprobe refuses: the early ffmpeg has said its line (and the
// real ffmpeg its own error on the file) before the probe's verdict, yet
// the run says exactly what it says without -parallel, leaves the
// directory as it was and no program.
TEST(EarlyDecode, AClipThatTheProbeRefusesGivesTheWordsOfTheRunWithoutParallel) {
    begin_early_test();
    scratch_dir sources;
    const fs::path whole = sources / "whole.mp4";
    video::make_clip(whole, "testsrc2=size=64x48:rate=10:duration=2",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    struct refused_clip {
        const char* what;
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string message;
        std::string hint;
    };
    const std::vector<refused_clip> cases = {
        {"no video at all", "text.mp4", [](const fs::path& p) { e2e::write_file(p, "no clip, only text\n"); },
         "ffprobe cannot read \"text.mp4\" as a video", "the video input types take a clip that ffmpeg reads"},
        {"an MP4 cut before its index", "cut.mp4",
         [&](const fs::path& p) {
             const std::string bytes = read_file(whole);
             e2e::write_file(p, bytes.substr(0, bytes.size() / 2));
         },
         "ffprobe cannot read \"cut.mp4\" as a video", "the video input types take a clip that ffmpeg reads"},
        {"sound without pictures", "sound.mp4",
         [](const fs::path& p) {
             video::ffmpeg_by_hand(p.parent_path(), {"-v", "error", "-f", "lavfi", "-i", "sine=duration=1", p.string()});
         },
         "\"sound.mp4\" holds no video stream", ""},
    };
    const early_stand_ins stand_ins;
    const std::string said = "standin ffmpeg: a word of the early decode";
    for (const refused_clip& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path clip = sources / c.name;
        c.make(clip);
        age(clip);
        const std::vector<std::string> args = {"-sv", c.name};
        const sequential_run sequential = run_sequential(stand_ins, clip, args, {{"STANDIN_SAY", said}});
        ASSERT_TRUE(sequential.result.exited);
        ASSERT_EQ(sequential.result.status, 1) << sequential.result.err;
        expect_one_error_line(sequential.result.err, c.message, c.hint);

        scratch_dir dir;
        scratch_dir log;
        fill_run_dir(clip, dir.path);
        const snapshot before = take_snapshot(dir.path);
        started_run run(with_parallel(args),
                        stand_ins.options(dir.path, log.path, {{"STANDIN_SAY", said}, {"STANDIN_PROBE_WAIT", "said"}}));
        const run_end end = end_of_run(run);
        // The early decode ran and had spoken while the probe ran.
        ASSERT_EQ(noted(log.path, "probe-waited"), "said\n");
        EXPECT_EQ(decoder_pids(log.path).size(), 1u);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(run.out(), sequential.result.out);
        EXPECT_EQ(without_addresses(run.err()), without_addresses(sequential.result.err));
        EXPECT_EQ(occurrences(run.err(), said), 0u) << run.err();
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
        expect_decoders_gone(log.path);
    }
}

// A WebM with an alpha plane needs libvpx's decoder before the input: the
// early decode (held on its first frame while the probe runs) is stopped,
// its frames removed, and the decode runs again with -c:v libvpx-vp9. The
// image, standard output and standard error are those of the run without
// -parallel, which decodes once with libvpx.
TEST(EarlyDecode, AnAlphaWebmIsDecodedAgainWithLibvpxAndNothingOfTheFirstDecodeIsLeft) {
    begin_early_test();
    scratch_dir sources;
    const fs::path clip = sources / "alpha.webm";
    video::make_clip(clip, "testsrc2=size=64x48:rate=10:duration=4,format=yuva420p,colorchannelmixer=aa=0.5",
                     {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "10"});
    age(clip);
    const snapshot sources_before = take_snapshot(sources.path);
    const early_stand_ins stand_ins;
    const std::vector<std::string> args = {"-sv", "alpha.webm"};

    scratch_dir sequential_log;
    scratch_dir sequential_dir;
    fill_run_dir(clip, sequential_dir.path);
    std::vector<std::string> argv = {e2e::reelpack_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const e2e::run_result sequential =
        e2e::run(e2e::reelpack_binary(), argv, stand_ins.options(sequential_dir.path, sequential_log.path));
    ASSERT_EQ(sequential.status, 0) << sequential.err;
    const std::string image = read_file(sequential_dir / "boot_animation.img");
    const std::vector<std::vector<std::string>> sequential_decodes = decodes(sequential_log.path);
    ASSERT_EQ(sequential_decodes.size(), 1u);
    // The alpha plane is decoded: the frames are half transparent.
    const std::vector<std::string> frames = video::image_frames(sequential_dir / "boot_animation.img");
    ASSERT_EQ(frames.size(), 40u);
    EXPECT_NEAR(video::pixel(frames[0], 272 * 960 + 480).a, 128, 2);

    scratch_dir dir;
    scratch_dir log;
    fill_run_dir(clip, dir.path);
    const snapshot before = take_snapshot(dir.path);
    started_run run(with_parallel(args), stand_ins.options(dir.path, log.path, {{"STANDIN_PROBE_WAIT", "held"}}));
    const run_end end = end_of_run(run);
    // The first decode had written a frame and was held while the probe ran.
    ASSERT_EQ(noted(log.path, "probe-waited"), "held\n");
    ASSERT_TRUE(end.exited) << run.err();
    ASSERT_EQ(end.status, 0) << run.err();
    const std::vector<std::vector<std::string>> parallel_decodes = decodes(log.path);
    ASSERT_EQ(parallel_decodes.size(), 2u);
    // The second decode began with none of the first one's frames there.
    EXPECT_EQ(noted(log.path, "frames-at-start"), "0\n0\n");
    // First the arguments of a clip without an alpha plane, then the
    // sequential run's own, with the decoder before the input.
    std::vector<std::string> without_decoder = sequential_decodes[0];
    const auto input = std::find(without_decoder.begin(), without_decoder.end(), "-i");
    const std::vector<std::string> decoder = {"-c:v", "libvpx-vp9"};
    const auto at = std::search(without_decoder.begin(), input, decoder.begin(), decoder.end());
    ASSERT_NE(at, input) << "the run without -parallel decodes without libvpx";
    without_decoder.erase(at, at + 2);
    EXPECT_EQ(parallel_decodes[1], sequential_decodes[0]);
    EXPECT_EQ(parallel_decodes[0], without_decoder);
    EXPECT_EQ(run.out(), sequential.out);
    EXPECT_EQ(run.err(), sequential.err);
    EXPECT_TRUE(read_file(dir / "boot_animation.img") == image) << "the image differs from the run's without -parallel";
    expect_the_users_files_and_the_image(before, dir.path);
    expect_decoders_gone(log.path);
    EXPECT_EQ(e2e::differences(sources_before, take_snapshot(sources.path)), "");
}

// While ffprobe is slow, ffmpeg does not run ahead of the checks: the
// stand-in ffprobe runs the real one only once frame_0.rgba stands and
// ffmpeg is stopped (it notes "ffmpeg ended" at once when ffmpeg has run
// to its end instead). The decode is then the run's, once: its image,
// standard output and standard error are those of the run without
// -parallel.
TEST(EarlyDecode, FfmpegIsHeldOnItsFirstFrameWhileTheProbeIsSlow) {
    begin_early_test();
    scratch_dir sources;
    const fs::path clip = make_long_clip(sources.path);
    const snapshot sources_before = take_snapshot(sources.path);
    const early_stand_ins stand_ins;
    const std::vector<std::string> args = {"-sv", "clip.mp4"};
    const sequential_run sequential = run_sequential(stand_ins, clip, args);
    ASSERT_EQ(sequential.result.status, 0) << sequential.result.err;

    scratch_dir dir;
    scratch_dir log;
    fill_run_dir(clip, dir.path);
    const snapshot before = take_snapshot(dir.path);
    started_run run(with_parallel(args), stand_ins.options(dir.path, log.path, {{"STANDIN_PROBE_WAIT", "held"}}));
    const run_end end = end_of_run(run);
    EXPECT_EQ(noted(log.path, "probe-waited"), "held\n") << "ffmpeg was not held while ffprobe ran";
    EXPECT_EQ(decoder_pids(log.path).size(), 1u) << "the early decode was not taken as the run's";
    ASSERT_TRUE(end.exited) << run.err();
    ASSERT_EQ(end.status, 0) << run.err();
    EXPECT_EQ(run.out(), sequential.result.out);
    EXPECT_EQ(run.err(), sequential.result.err);
    EXPECT_TRUE(read_file(dir / "boot_animation.img") == sequential.image)
        << "the image differs from the run's without -parallel";
    expect_the_users_files_and_the_image(before, dir.path);
    expect_decoders_gone(log.path);
    EXPECT_EQ(e2e::differences(sources_before, take_snapshot(sources.path)), "");
}

// A working directory without room for the window of raw frames: the run
// is refused with the window's room, as the probe has told it, whether the
// early ffmpeg could not write a whole frame there or was held on one (its
// frames count as room that the run holds already, so the free space said
// is that of the directory before the run, to the megabyte). Nothing that
// ffmpeg said comes through, the directory is as it was (raw frames that an
// earlier run left too) and no program is left.
TEST(EarlyDecode, TooLittleRoomForTheWindowRefusesTheRunAndLeavesNothing) {
    begin_early_test();
    scratch_dir sources;
    const fs::path clip = make_long_clip(sources.path);
    const early_stand_ins stand_ins;
    const std::uint64_t screen_frame = 960 * 544 * 4;
    const auto cpus = static_cast<std::uint64_t>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    const std::uint64_t window = std::min<std::uint64_t>(100, 3 * cpus);
    struct room_case {
        const char* what;
        std::uint64_t room;  // beyond the user's files
        std::map<std::string, std::string> env;
        // Raw frames that an earlier run left: the run refused without
        // -parallel keeps them, so this one must too, and its decode waits
        // for the checks.
        bool earlier_frames = false;
    };
    const std::vector<room_case> cases = {
        {"room for less than a frame", screen_frame / 2, {}},
        {"room for half the window, ffmpeg held on its first frame", (window / 2) * screen_frame + screen_frame / 2,
         {{"STANDIN_PROBE_WAIT", "held"}}},
        {"an earlier run's raw frames there", (window / 2) * screen_frame, {}, true},
    };
    for (const room_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.room, (window - 1) * screen_frame) << "the window must not fit";
        scratch_dir outer;
        scratch_dir log;
        const fs::path dir = outer / "disk";
        small_tmpfs disk(dir, fs::file_size(clip) + c.room + 64 * 1024);
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        fill_run_dir(clip, dir);
        if (c.earlier_frames) {
            e2e::write_file(dir / "frame_0.rgba", e2e::random_bytes(5000, 1));
            e2e::write_file(dir / "frame_1.rgba", e2e::random_bytes(5000, 2));
        }
        const snapshot before = take_snapshot(dir);
        const std::uint64_t free_before = free_bytes(dir);
        started_run run({"-sv", "clip.mp4", "-parallel"}, stand_ins.options(dir, log.path, c.env));
        const run_end end = end_of_run(run);
        if (!c.env.empty()) {
            ASSERT_EQ(noted(log.path, "probe-waited"), "held\n");
        }
        EXPECT_EQ(decoder_pids(log.path).size(), c.earlier_frames ? 0u : 1u);
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(run.out(), "extracting...\n");
        const std::string err = run.err();
        expect_one_error_line(err,
                              "\"clip.mp4\" needs room for " + std::to_string(window) +
                                  " raw frames at a time, of 2088960 bytes",
                              "-fps=N, -start=T and -duration=T make fewer frames");
        // The tool's two lines, and nothing of ffmpeg's.
        EXPECT_EQ(tool_error_lines(err).size(), 2u) << err;
        EXPECT_EQ(occurrences(err, "\n"), 2u) << err;
        const std::string has = "working directory has ";
        const std::size_t at = err.find(has);
        ASSERT_NE(at, std::string::npos) << err;
        const std::uint64_t free_said = std::stoull(err.substr(at + has.size()));
        const auto free_mb = static_cast<std::uint64_t>(std::ceil(static_cast<double>(free_before) / 1e6));
        EXPECT_LE(free_said, free_mb);
        EXPECT_GE(free_said + 1, free_mb) << "the held frames are not counted as the run's room";
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir)), "");
        expect_decoders_gone(log.path);
    }
}

// A signal while the early ffmpeg is held and ffprobe runs: the run ends by
// that signal, saying so once, leaves the directory as it was (the frame
// that ffmpeg wrote goes) and leaves no program, stopped or not.
TEST(EarlyDecode, ASignalWhileFfmpegIsHeldBesideTheProbeEndsEveryProgram) {
    begin_early_test();
    scratch_dir sources;
    const fs::path clip = make_long_clip(sources.path);
    const early_stand_ins stand_ins;
    struct signal_case {
        const char* name;
        int number;
        bool to_group;  // as a terminal's Ctrl-C, else to the tool alone
    };
    for (const signal_case& s : {signal_case{"INT", SIGINT, true}, signal_case{"TERM", SIGTERM, false}}) {
        SCOPED_TRACE(s.name);
        scratch_dir dir;
        scratch_dir log;
        fill_run_dir(clip, dir.path);
        const snapshot before = take_snapshot(dir.path);
        started_run run({"-sv", "clip.mp4", "-parallel"},
                        stand_ins.options(dir.path, log.path, {{"STANDIN_PROBE_WAIT", "held"}, {"STANDIN_PROBE_STAY", "1"}}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (noted(log.path, "probe-waited").empty() && !run.tool_ended() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(noted(log.path, "probe-waited"), "held\n");
        const std::vector<pid_t> pids = decoder_pids(log.path);
        ASSERT_EQ(pids.size(), 1u);
        ASSERT_EQ(process_state(pids[0]), 'T');
        if (s.to_group) run.signal_group(s.number);
        else run.signal_tool(s.number);
        const run_end end = end_of_run(run);
        EXPECT_FALSE(end.exited) << run.err();
        EXPECT_EQ(end.status, s.number) << run.err();
        EXPECT_EQ(tool_error_lines(run.err()), std::vector<std::string>{std::string("reelpack: interrupted by SIG") + s.name})
            << run.err();
        EXPECT_EQ(run.out(), "extracting...\n");
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path)), "");
        expect_decoders_gone(log.path);
    }
}

// What ffmpeg says while the probe runs is kept; once the decode is the
// run's it comes through, once: standard error is that of the run without
// -parallel, where ffmpeg writes it there itself.
TEST(EarlyDecode, WhatFfmpegSaidBesideTheProbeComesThroughOnceTheDecodeIsTheRuns) {
    begin_early_test();
    scratch_dir sources;
    const fs::path clip = sources / "clip.mp4";
    video::make_clip(clip, "testsrc2=size=64x48:rate=10:duration=2",
                     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    age(clip);
    const early_stand_ins stand_ins;
    const std::string said = "standin ffmpeg: a word of the decode";
    const std::vector<std::string> args = {"-sv", "clip.mp4"};
    const sequential_run sequential = run_sequential(stand_ins, clip, args, {{"STANDIN_SAY", said}});
    ASSERT_EQ(sequential.result.status, 0) << sequential.result.err;
    ASSERT_EQ(sequential.result.err, said + "\n");

    scratch_dir dir;
    scratch_dir log;
    fill_run_dir(clip, dir.path);
    const snapshot before = take_snapshot(dir.path);
    started_run run(with_parallel(args),
                    stand_ins.options(dir.path, log.path, {{"STANDIN_SAY", said}, {"STANDIN_PROBE_WAIT", "said"}}));
    const run_end end = end_of_run(run);
    ASSERT_EQ(noted(log.path, "probe-waited"), "said\n");
    EXPECT_EQ(decoder_pids(log.path).size(), 1u);
    ASSERT_TRUE(end.exited) << run.err();
    ASSERT_EQ(end.status, 0) << run.err();
    EXPECT_EQ(run.err(), sequential.result.err);
    EXPECT_EQ(run.out(), sequential.result.out);
    EXPECT_TRUE(read_file(dir / "boot_animation.img") == sequential.image)
        << "the image differs from the run's without -parallel";
    expect_the_users_files_and_the_image(before, dir.path);
    expect_decoders_gone(log.path);
}

}  // namespace
