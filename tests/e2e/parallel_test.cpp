// End-to-end runs of reelpack with "-parallel": the same images, lines and
// files as sequential runs, the same failures with nothing lost, never more
// children at once than there are CPUs, and interrupts passed on to all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <thread>

#include "image/image_format.h"
#include "support/e2e.h"
#include "support/fault.h"
#include "support/video.h"

namespace {

using namespace e2e;

int online_cpus() { return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))); }

run_result reelpack_in(const fs::path& dir, std::vector<std::string> args, const fs::path& bin,
                       std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), reelpack_binary());
    run_options options;
    options.cwd = dir;
    options.path_prefix = {bin};
    options.env = std::move(env);
    return run(reelpack_binary(), args, options);
}

std::vector<std::string> with_parallel(std::vector<std::string> args) {
    args.push_back("-parallel");
    return args;
}

// The lines of standard error that reelpack wrote itself.
std::vector<std::string> own_error_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("reelpack: ", 0) == 0) lines.push_back(line);
    return lines;
}

// The warning about a clip's frames of its own 64x48 size.
std::string clip_frames_warning(int odd, int total) {
    std::string warning = odd_frames_warning(odd, total, "frame_0.rgba", "clip.mp4", 64 * 48 * 4);
    const std::string images = "-sp/-sg or -lp/-lg resize images";
    return warning.replace(warning.find(images), images.size(), "-sv or -lv resize a clip's frames");
}

std::vector<std::vector<std::string>> sorted_calls(const fs::path& log, const std::string& program) {
    auto calls = read_call_log(log, program);
    std::sort(calls.begin(), calls.end());
    return calls;
}

// Copies the files of from into to, keeping their modification times, so
// that gzip stores the same times in both.
void copy_with_times(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        fs::last_write_time(to / fs::relative(entry.path(), from), entry.last_write_time());
    }
}

// The number of calls of program in a call log that may still be written.
std::size_t calls_so_far(const fs::path& log, const std::string& program) {
    try {
        return read_call_log(log, program).size();
    } catch (const std::exception&) {
        return 0;
    }
}

// The sources of a case, made in dir.
enum class source_kind { gif, stills, raw, clip };

void make_sources(const fs::path& dir, source_kind kind, int frames) {
    switch (kind) {
        case source_kind::gif:
            make_gif(dir / "anim.gif", frames, 40, 30);
            break;
        case source_kind::stills:
            for (int i = 0; i < frames; ++i) make_image(dir / ("img" + std::to_string(i) + ".png"), 24, 16, i);
            break;
        case source_kind::raw:
            for (int i = 0; i < frames; ++i)
                write_file(dir / (std::string("r") + std::to_string(i)), random_bytes(40000 + 1000 * i, 10 + i));
            break;
        case source_kind::clip:
            // Ten frames a second, each of its own picture.
            video::require_ffmpeg();
            video::make_clip(dir / "clip.mp4",
                             "testsrc2=size=64x48:rate=10:duration=" + std::to_string(frames / 10) + "." +
                                 std::to_string(frames % 10),
                             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
            break;
    }
}

// Two directories that hold the same files: one for the sequential run,
// one for the parallel run.
struct twin_dirs {
    scratch_dir sequential, parallel, bin;
    fs::path log_sequential = bin / "sequential.log";
    fs::path log_parallel = bin / "parallel.log";
    scratch_dir bin_sequential, bin_parallel;
    twin_dirs() {
        write_logging_fakes(bin_sequential.path, log_sequential);
        write_logging_fakes(bin_parallel.path, log_parallel);
    }
    // Call once the sequential directory holds the sources.
    void copy_sources() { copy_with_times(sequential.path, parallel.path); }
};

TEST(Parallel, SameImagesLinesAndFilesAsSequentialRuns) {
    struct same_case {
        std::vector<std::string> args;
        source_kind kind;
        int frames;
        std::vector<std::string> leftovers;  // raw frames an earlier run left after this run's
        std::size_t records;
        std::string err = "";  // the warnings on standard error
    };
    const same_case cases[] = {
        {{"-sg", "anim.gif"}, source_kind::gif, 20, {}, 20},
        {{"-g", "anim.gif", "-nocompress"}, source_kind::gif, 20, {}, 20,
         odd_frames_warning(20, 20, "frame_0.rgba", "anim.gif", 40 * 30 * 4)},
        {{"-p", "img%d.png"}, source_kind::stills, 12, {}, 12,
         odd_frames_warning(12, 12, "frame_0.rgba", "img0.png", 24 * 16 * 4)},
        {{"-lp", "img%d.png", "-nocompress", "-noloop"}, source_kind::stills, 12, {}, 12},
        {{"-sp", "img%d.png"}, source_kind::stills, 6, {"frame_6.rgba", "frame_7.rgba"}, 6,
         "reelpack: warning: \"frame_6.rgba\" was left by an earlier run; it is not part of this image and stays as "
         "it is\n"},
        {{"-r", "r%d"}, source_kind::raw, 20, {}, 20, odd_frames_warning(20, 20, "r0", "", 40000)},
        {{"-r", "r%d", "-nocompress"}, source_kind::raw, 20, {}, 20, odd_frames_warning(20, 20, "r0", "", 40000)},
        {{"-r", "r3"}, source_kind::raw, 5, {}, 1, odd_frames_warning(1, 1, "r3", "", 43000)},
        // A clip: with -parallel its frames are compressed while ffmpeg
        // decodes, and ffmpeg is held while they wait, for more frames than
        // the window of raw frames.
        {{"-sv", "clip.mp4"}, source_kind::clip, 3 * online_cpus() + 7, {}, std::size_t(3 * online_cpus() + 7)},
        {{"-v", "clip.mp4"}, source_kind::clip, 24, {}, 24, clip_frames_warning(24, 24)},
        {{"-lv", "clip.mp4", "-fps=4"}, source_kind::clip, 30, {}, 12},
        {{"-v", "clip.mp4", "-nocompress"}, source_kind::clip, 12, {}, 12, clip_frames_warning(12, 12)},
        {{"-sv", "clip.mp4", "-noloop", "-reverse"}, source_kind::clip, 20, {}, 20},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        twin_dirs dirs;
        make_sources(dirs.sequential.path, c.kind, c.frames);
        // A gap: the walk ends before this frame in both runs.
        write_file(dirs.sequential / "r25", "after the gap");
        write_file(dirs.sequential / "boot_animation.img", "earlier image");
        for (const auto& name : c.leftovers) write_file(dirs.sequential / name, random_bytes(24 * 16 * 4, 77));
        dirs.copy_sources();
        snapshot before = take_snapshot(dirs.sequential.path);

        run_result sequential = reelpack_in(dirs.sequential.path, c.args, dirs.bin_sequential.path);
        run_result parallel = reelpack_in(dirs.parallel.path, with_parallel(c.args), dirs.bin_parallel.path);
        ASSERT_EQ(sequential.status, 0) << sequential.err;
        ASSERT_EQ(parallel.status, 0) << parallel.err;
        EXPECT_EQ(parallel.out, sequential.out);
        EXPECT_EQ(sequential.err, c.err);
        EXPECT_EQ(parallel.err, c.err);
        snapshot after_sequential = take_snapshot(dirs.sequential.path);
        snapshot after_parallel = take_snapshot(dirs.parallel.path);
        // The image bytes and every file left beside it are the same, to the
        // last byte: the sources' times are the same, and gzip is given them.
        EXPECT_EQ(e2e::differences(after_sequential, after_parallel, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(after_sequential, after_parallel), std::vector<std::string>{});
        EXPECT_EQ(e2e::differences(before, after_parallel, e2e::compared::entries_of_before), "changed: boot_animation.img\n");
        image_contents image = parse_image(read_file(dirs.parallel / "boot_animation.img"));
        EXPECT_TRUE(image.well_formed);
        EXPECT_EQ(image.records.size(), c.records);
        // The same programs were run with the same arguments.
        EXPECT_EQ(sorted_calls(dirs.log_parallel, "convert"), sorted_calls(dirs.log_sequential, "convert"));
        EXPECT_EQ(sorted_calls(dirs.log_parallel, "gzip"), sorted_calls(dirs.log_sequential, "gzip"));
    }
}

// Parts of every kind joined with -then flow as they do alone: the same
// lines and image as a sequential run.
TEST(Parallel, JoinedPartsGiveTheLinesAndImageOfASequentialRun) {
    twin_dirs dirs;
    make_sources(dirs.sequential.path, source_kind::clip, 3 * online_cpus() + 5);
    make_sources(dirs.sequential.path, source_kind::gif, 7);
    make_sources(dirs.sequential.path, source_kind::stills, 3);
    dirs.copy_sources();
    snapshot before = take_snapshot(dirs.parallel.path);
    const std::vector<std::string> args = {"-sv", "clip.mp4", "-then=anim.gif", "-then=img%d.png", "-then=clip.mp4"};
    run_result sequential = reelpack_in(dirs.sequential.path, args, dirs.bin_sequential.path);
    run_result parallel = reelpack_in(dirs.parallel.path, with_parallel(args), dirs.bin_parallel.path);
    ASSERT_EQ(sequential.status, 0) << sequential.err;
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(parallel.err, sequential.err);
    EXPECT_EQ(read_file(dirs.parallel / "boot_animation.img"), read_file(dirs.sequential / "boot_animation.img"));
    EXPECT_EQ(new_entries(before, take_snapshot(dirs.parallel.path)), std::vector<std::string>{"boot_animation.img"});
}

// A step that fails stops a parallel run as it stops a sequential one:
// status 1, the same one error line, the same files afterwards (every
// working file of the run removed, the user's files and the earlier image
// untouched). Its lines are those of the
// sequential run, followed by the lines of frames that had begun.
TEST(Parallel, AFailedStepStopsTheRunAsInASequentialRunAndLosesNothing) {
    struct failure_case {
        std::vector<std::string> args;
        source_kind kind;
        std::map<std::string, std::string> env;
        std::string extra_file;  // made beside the sources: "name" or "name/" for a directory
        std::string message;
        std::string per_frame;   // the start of the line of each frame
    };
    const failure_case cases[] = {
        {{"-r", "r%d"}, source_kind::raw, {{"FAKE_GZIP_FAIL", "r3"}}, "",
         "reelpack: gzip failed on \"r3\" (exit status 7)", "compressing "},
        {{"-r", "r%d"}, source_kind::raw, {}, "r3.gz", "reelpack: \"r3.gz\" already exists; remove it or move it away first",
         "compressing "},
        {{"-r", "r%d"}, source_kind::raw, {}, "r5/", "reelpack: \"r5\" is a directory, not a frame file", "compressing "},
        {{"-p", "img%d.png"}, source_kind::stills, {{"FAKE_CONVERT_FAIL", "frame_3.rgba"}}, "",
         "reelpack: convert failed on \"img3.png\" (exit status 7)", "converting "},
        {{"-p", "img%d.png"}, source_kind::stills, {{"FAKE_GZIP_SIGNAL", "frame_3.rgba"}}, "",
         "reelpack: gzip failed on \"frame_3.rgba\" (killed by SIGKILL)", "compressing "},
        {{"-sg", "anim.gif"}, source_kind::gif, {{"FAKE_CONVERT_FAIL", "frame_3.rgba"}}, "",
         "reelpack: convert failed on \"frame-3.png\" (exit status 7)", "converting "},
        {{"-sg", "anim.gif"}, source_kind::gif, {{"FAKE_GZIP_FAIL", "frame_2.rgba"}}, "",
         "reelpack: gzip failed on \"frame_2.rgba\" (exit status 7)", "compressing "},
        // A clip's compression fails while ffmpeg still decodes: the run
        // says the decode's end first, as a sequential run does.
        {{"-sv", "clip.mp4"}, source_kind::clip, {{"FAKE_GZIP_FAIL", "frame_3.rgba"}}, "",
         "reelpack: gzip failed on \"frame_3.rgba\" (exit status 7)", "compressing "},
        {{"-sv", "clip.mp4"}, source_kind::clip, {{"FAKE_GZIP_SIGNAL", "frame_1.rgba"}}, "",
         "reelpack: gzip failed on \"frame_1.rgba\" (killed by SIGKILL)", "compressing "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        twin_dirs dirs;
        // A clip of more frames than the window of raw frames.
        make_sources(dirs.sequential.path, c.kind, c.kind == source_kind::clip ? 3 * online_cpus() + 7 : 9);
        write_file(dirs.sequential / "boot_animation.img", "earlier image");
        if (!c.extra_file.empty() && c.extra_file.back() == '/') {
            fs::path at = dirs.sequential / c.extra_file.substr(0, c.extra_file.size() - 1);
            fs::remove(at);
            fs::create_directory(at);
        } else if (!c.extra_file.empty()) {
            write_file(dirs.sequential / c.extra_file, "the user's own file");
        }
        dirs.copy_sources();
        snapshot before = take_snapshot(dirs.sequential.path);

        run_result sequential = reelpack_in(dirs.sequential.path, c.args, dirs.bin_sequential.path, c.env);
        run_result parallel = reelpack_in(dirs.parallel.path, with_parallel(c.args), dirs.bin_parallel.path, c.env);
        EXPECT_EQ(sequential.status, 1);
        EXPECT_EQ(parallel.status, 1);
        EXPECT_EQ(own_error_lines(sequential.err), std::vector<std::string>{c.message});
        EXPECT_EQ(own_error_lines(parallel.err), std::vector<std::string>{c.message});
        snapshot after_sequential = take_snapshot(dirs.sequential.path);
        snapshot after_parallel = take_snapshot(dirs.parallel.path);
        EXPECT_EQ(e2e::differences(after_sequential, after_parallel, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(after_sequential, after_parallel), std::vector<std::string>{});
        EXPECT_EQ(e2e::differences(before, after_sequential, e2e::compared::entries_of_before), "");
        EXPECT_EQ(new_entries(before, after_sequential), std::vector<std::string>{});

        ASSERT_EQ(parallel.out.rfind(sequential.out, 0), 0u) << parallel.out;
        std::istringstream rest(parallel.out.substr(sequential.out.size()));
        for (std::string line; std::getline(rest, line);)
            EXPECT_EQ(line.rfind(c.per_frame, 0), 0u) << "unexpected line after the failure: " << line;
    }
}

// Fake programs that log their start and end and wait, before doing their
// work with the real program, until `wanted` of them have started.
void write_meeting_fakes(const fs::path& bin, const fs::path& log, int wanted) {
    for (std::string name : {"convert", "gzip"}) {
        write_script(bin, name,
                     "log='" + log.string() + "'\n"
                     "echo start >> \"$log\"\n"
                     "tries=0\n"
                     "while [ \"$(grep -c start \"$log\")\" -lt " + std::to_string(wanted) + " ]; do\n"
                     "  tries=$((tries + 1))\n"
                     "  if [ $tries -gt 600 ]; then echo 'fake " + name + ": the others never came' >&2; exit 9; fi\n"
                     "  sleep 0.05\n"
                     "done\n"
                     "/usr/bin/" + name + " \"$@\"\n"
                     "status=$?\n"
                     "echo end >> \"$log\"\n"
                     "exit $status\n");
    }
}

int most_at_once(const std::string& log) {
    std::istringstream lines(log);
    int now = 0, most = 0;
    for (std::string line; std::getline(lines, line);) {
        now += line == "start" ? 1 : -1;
        most = std::max(most, now);
    }
    return most;
}

// As many children as there are CPUs run at once, and never more: each
// fake waits until that many have started, so fewer would never finish.
TEST(Parallel, AsManyChildrenAsCpusRunAtOnceAndNeverMore) {
    const int cpus = online_cpus();
    const int frames = cpus + 3;
    struct bound_case {
        std::vector<std::string> args;
        source_kind kind;
    };
    const bound_case cases[] = {
        {{"-r", "r%d", "-parallel"}, source_kind::raw},
        {{"-p", "img%d.png", "-nocompress", "-parallel"}, source_kind::stills},
        // Conversions and compressions together, never more than the CPUs.
        {{"-p", "img%d.png", "-parallel"}, source_kind::stills},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        scratch_dir dir, bin;
        fs::path log = bin / "starts.log";
        write_meeting_fakes(bin.path, log, cpus);
        make_sources(dir.path, c.kind, frames);
        snapshot before = take_snapshot(dir.path);
        run_result r = reelpack_in(dir.path, c.args, bin.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(most_at_once(read_file(log)), cpus) << read_file(log);
        image_contents image = parse_image(read_file(dir / "boot_animation.img"));
        ASSERT_EQ(image.records.size(), static_cast<std::size_t>(frames));
        if (c.kind == source_kind::raw) {
            for (int i = 0; i < frames; ++i)
                EXPECT_EQ(gunzip(image.records[i]), read_file(dir / (std::string("r") + std::to_string(i))));
        }
        EXPECT_EQ(e2e::differences(before, take_snapshot(dir.path), e2e::compared::entries_of_before), "");
    }
}

// A -parallel clip or GIF run writes each record into the temporary image
// as soon as it is compressed; when one cannot go in (here the third record,
// which a fake gzip has made a second name of the user's earlier image),
// the run fails where, and as, a run that writes the image after the
// compression: the same lines, the same message, the directory as before.
TEST(Parallel, ARecordThatCannotGoIntoTheImageFailsAsInASequentialRun) {
    for (const auto& [args, kind] : {std::pair<std::vector<std::string>, source_kind>{{"-sv", "clip.mp4"}, source_kind::clip},
                                     {{"-sg", "anim.gif"}, source_kind::gif}}) {
        SCOPED_TRACE(args.front());
        twin_dirs dirs;
        const std::string gzip = "/usr/bin/gzip \"$@\" || exit $?\n"
                                 "for a in \"$@\"; do f=$a; done\n"
                                 "if [ \"$f\" = frame_2.rgba ]; then ln -f boot_animation.img frame_2.rgba.gz || exit 9; fi\n";
        write_script(dirs.bin_sequential.path, "gzip", gzip);
        write_script(dirs.bin_parallel.path, "gzip", gzip);
        make_sources(dirs.sequential.path, kind, 20);
        write_file(dirs.sequential / "boot_animation.img", random_bytes(300, 7));
        dirs.copy_sources();
        snapshot before = take_snapshot(dirs.parallel.path);
        std::vector<std::string> parallel_args = args;
        parallel_args.push_back("-parallel");
        run_result sequential = reelpack_in(dirs.sequential.path, args, dirs.bin_sequential.path);
        run_result parallel = reelpack_in(dirs.parallel.path, parallel_args, dirs.bin_parallel.path);
        EXPECT_EQ(sequential.status, 1) << sequential.err;
        EXPECT_EQ(parallel.status, 1) << parallel.err;
        EXPECT_NE(sequential.err.find("\"frame_2.rgba.gz\" is boot_animation.img itself"), std::string::npos)
            << sequential.err;
        EXPECT_EQ(parallel.err, sequential.err);
        EXPECT_EQ(parallel.out, sequential.out);
        EXPECT_NE(parallel.out.find("adding frame_1.rgba.gz\nadding frame_2.rgba.gz\n"), std::string::npos)
            << parallel.out;
        EXPECT_EQ(e2e::differences(before, take_snapshot(dirs.parallel.path)), "");
        EXPECT_EQ(e2e::differences(before, take_snapshot(dirs.sequential.path)), "");
    }
}

// The first frame is compressed, and its raw frame gone, while the last
// frame is still being converted: the fake convert of the last frame waits
// for that (and fails after 20 seconds when it never comes). The image is
// the one that a sequential run makes.
TEST(Parallel, AFrameIsCompressedWhileLaterFramesAreConverted) {
    const int frames = online_cpus() + 2;
    const std::string last = "frame_" + std::to_string(frames - 1) + ".rgba";
    twin_dirs dirs;
    write_script(dirs.bin_parallel.path, "convert",
                 "for a in \"$@\"; do out=$a; done\n"
                 "if [ \"$out\" = \"" + last + "\" ]; then\n"
                 "  tries=0\n"
                 "  while [ ! -e frame_0.rgba.gz ] || [ -e frame_0.rgba ]; do\n"
                 "    tries=$((tries + 1))\n"
                 "    if [ $tries -gt 400 ]; then echo 'fake convert: frame 0 was never compressed' >&2; exit 9; fi\n"
                 "    sleep 0.05\n"
                 "  done\n"
                 "fi\n"
                 "exec /usr/bin/convert \"$@\"\n");
    make_sources(dirs.sequential.path, source_kind::stills, frames);
    dirs.copy_sources();
    snapshot before = take_snapshot(dirs.parallel.path);
    run_result sequential = reelpack_in(dirs.sequential.path, {"-sp", "img%d.png"}, dirs.bin_sequential.path);
    run_result parallel = reelpack_in(dirs.parallel.path, {"-sp", "img%d.png", "-parallel"}, dirs.bin_parallel.path);
    ASSERT_EQ(sequential.status, 0) << sequential.err;
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(read_file(dirs.parallel / "boot_animation.img"), read_file(dirs.sequential / "boot_animation.img"));
    EXPECT_EQ(new_entries(before, take_snapshot(dirs.parallel.path)), std::vector<std::string>{"boot_animation.img"});
    EXPECT_EQ(e2e::differences(before, take_snapshot(dirs.parallel.path), e2e::compared::entries_of_before), "");
}

// A GIF's first frame is converted and compressed, its split frame and
// raw frame gone, and its record written into the temporary image (or
// still beside it), while the split still runs: the fake split writes
// every frame and then waits for that before it ends (and fails after 20
// seconds when it never comes). Lines and image are those of a sequential
// run.
TEST(Parallel, AGifFrameIsConvertedAndCompressedWhileTheSplitGoesOn) {
    twin_dirs dirs;
    write_script(dirs.bin_parallel.path, "convert",
                 "/usr/bin/convert \"$@\" || exit $?\n"
                 "compressed() {\n"
                 "  [ -e frame_0.rgba.gz ] && return 0\n"
                 "  for f in .boot_animation.img.*; do\n"
                 "    [ -f \"$f\" ] && [ \"$(wc -c < \"$f\")\" -gt " + std::to_string(reelpack::image_header_size) + " ] && return 0\n"
                 "  done\n"
                 "  return 1\n"
                 "}\n"
                 "case \" $* \" in *\" -coalesce \"*)\n"
                 "  tries=0\n"
                 "  while ! compressed || [ -e frame_0.rgba ] || [ -e frame-0.png ]; do\n"
                 "    tries=$((tries + 1))\n"
                 "    if [ $tries -gt 400 ]; then echo 'fake convert: frame 0 was never compressed' >&2; exit 9; fi\n"
                 "    sleep 0.05\n"
                 "  done;;\n"
                 "esac\n");
    make_sources(dirs.sequential.path, source_kind::gif, 8);
    dirs.copy_sources();
    snapshot before = take_snapshot(dirs.parallel.path);
    run_result sequential = reelpack_in(dirs.sequential.path, {"-sg", "anim.gif"}, dirs.bin_sequential.path);
    run_result parallel = reelpack_in(dirs.parallel.path, {"-sg", "anim.gif", "-parallel"}, dirs.bin_parallel.path);
    ASSERT_EQ(sequential.status, 0) << sequential.err;
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(read_file(dirs.parallel / "boot_animation.img"), read_file(dirs.sequential / "boot_animation.img"));
    EXPECT_EQ(new_entries(before, take_snapshot(dirs.parallel.path)), std::vector<std::string>{"boot_animation.img"});
}

bool wait_with_deadline(pid_t pid, int& status, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A signal to reelpack alone, while several children hang, reaches every
// child; all of them are waited for and the run's working files go.
TEST(Parallel, AnInterruptIsPassedOnToEveryRunningChild) {
    struct interrupt_case {
        std::vector<std::string> args;
        source_kind kind;
        std::map<std::string, std::string> env;
        std::string program;
    };
    const interrupt_case cases[] = {
        {{"-r", "r%d", "-parallel"}, source_kind::raw, {{"FAKE_GZIP_HANG", "r"}}, "gzip"},
        {{"-sp", "img%d.png", "-parallel"}, source_kind::stills, {{"FAKE_CONVERT_HANG", ".rgba"}}, "convert"},
        // A GIF's conversions, which begin while the split runs, hang.
        {{"-sg", "anim.gif", "-parallel"}, source_kind::gif, {{"FAKE_CONVERT_HANG", ".rgba"}}, "convert"},
        // The compressors hang while ffmpeg is held: the signal reaches it too.
        {{"-sv", "clip.mp4", "-parallel"}, source_kind::clip, {{"FAKE_GZIP_HANG", ".rgba"}}, "gzip"},
    };
    for (const auto& c : cases) {
        // A clip has far more frames than its window, so that ffmpeg is held
        // long before it could end (each of its frames is a screen's).
        const int frames = c.kind == source_kind::clip ? 3 * online_cpus() + 250 : 6;
        const std::size_t running = static_cast<std::size_t>(std::min(online_cpus(), frames));
        SCOPED_TRACE(c.args[0]);
        scratch_dir dir, bin, out;
        fs::path log = bin / "calls.log";
        write_logging_fakes(bin.path, log);
        make_sources(dir.path, c.kind, frames);
        write_file(dir / "boot_animation.img", "earlier image");
        snapshot before = take_snapshot(dir.path);
        run_options options;
        options.cwd = dir.path;
        options.path_prefix = {bin.path};
        options.env = c.env;
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), reelpack_binary());
        pid_t pid = start(reelpack_binary(), argv, options, out.path);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A GIF's split is a call of convert too, which has ended once the
        // last frame's conversion has begun.
        const std::size_t calls = running + (c.kind == source_kind::gif ? 1 : 0);
        while (calls_so_far(log, c.program) < calls && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls_so_far(log, c.program), calls);
        // A clip's ffmpeg is held once half again as many raw frames as
        // compressors wait.
        if (c.kind == source_kind::clip) {
            bool held = false;
            while (!held && std::chrono::steady_clock::now() < deadline) {
                for (const auto& [child, name] : fault::processes_with_parent(pid))
                    if (name == "ffmpeg") held = fault::process_state(child) == 'T';
                if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(held) << "ffmpeg was never held";
        }
        // Each child leads a process group of its own.
        std::vector<pid_t> children;
        std::size_t of_program = 0;  // the children that run the fakes
        for (const auto& [child, name] : fault::processes_with_parent(pid)) {
            children.push_back(child);
            // The fakes run under other names (sh, sleep); ffmpeg is the real one.
            if (name != "ffmpeg") ++of_program;
        }
        EXPECT_EQ(of_program, running);
        ::kill(pid, SIGTERM);
        int status = 0;
        bool ended = wait_with_deadline(pid, status, std::chrono::seconds(60));
        // No member of the run's process group, and no child, may be left.
        bool children_left = ::kill(-pid, 0) == 0;
        for (pid_t child : children) children_left = children_left || ::kill(-child, 0) == 0;
        ::kill(-pid, SIGKILL);
        for (pid_t child : children) ::kill(-child, SIGKILL);
        if (!ended) {
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "reelpack did not end after SIGTERM";
            continue;
        }
        EXPECT_FALSE(children_left) << "a child was left running";
        // Stopped: it ends by the signal, after the clean-up.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(own_error_lines(read_file(out / "err.txt")), std::vector<std::string>{"reelpack: interrupted by SIGTERM"});
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

// "-parallel" changes no usage text and no refusal.
TEST(Parallel, UsageTextsAndRefusalsAreThoseOfTheSameLineWithoutTheFlag) {
    struct usage_case {
        std::vector<std::string> with_flag, without;
    };
    const usage_case cases[] = {
        {{"-parallel"}, {}},
        {{"-parallel", "anim.gif"}, {"-x", "anim.gif"}},
        {{"anim.gif", "-g", "-parallel"}, {"anim.gif", "-g"}},
        {{"-r", "missing%d", "-parallel"}, {"-r", "missing%d"}},
        {{"-sg", "%s.gif", "-parallel"}, {"-sg", "%s.gif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.with_flag[0]);
        scratch_dir dir, bin;
        write_file(dir / "anim.gif", "GIF89a not really");
        snapshot before = take_snapshot(dir.path);
        run_result flagged = reelpack_in(dir.path, c.with_flag, bin.path);
        run_result plain = reelpack_in(dir.path, c.without, bin.path);
        EXPECT_NE(flagged.status, 0);
        EXPECT_EQ(flagged.status, plain.status);
        EXPECT_EQ(flagged.out, plain.out);
        // The reason before a usage text names the word at position 1.
        std::string expected_err = plain.err;
        if (!c.without.empty() && c.without[0] == "-x")
            expected_err.replace(expected_err.find("\"-x\""), 4, "\"-parallel\"");
        EXPECT_EQ(flagged.err, expected_err);
        EXPECT_EQ(take_snapshot(dir.path), before);
    }
}

}  // namespace
