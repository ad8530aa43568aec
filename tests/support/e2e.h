// Helpers for end-to-end tests: scratch directories, file snapshots,
// fake programs on PATH, and running the built tools.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace e2e {

namespace fs = std::filesystem;

using unit_test::read_file;
using unit_test::scratch_dir;
using unit_test::write_file;
// n bytes of a repeatable pseudo-random sequence chosen by seed.
std::string random_bytes(std::size_t n, std::uint32_t seed);

// Every entry below root: regular files by content, links by target,
// directories and other kinds by a marker.
using snapshot = std::map<std::string, std::string>;
snapshot take_snapshot(const fs::path& root);

// Which entries a comparison of two snapshots speaks of: those of before
// only (what is new in after is judged apart), or every entry.
enum class compared { entries_of_before, every_entry };
// What differs between two snapshots, one line per entry: "missing: NAME"
// and "changed: NAME" for the entries of before and, when every entry is
// compared, "new: NAME" for those only in after. Empty when they agree.
std::string differences(const snapshot& before, const snapshot& after, compared which = compared::every_entry);
// Names in after that are not in before.
std::vector<std::string> new_entries(const snapshot& before, const snapshot& after);

struct run_result {
    bool exited = false;
    int status = -1;  // exit status when exited, else the signal
    std::string out;
    std::string err;
};

struct run_options {
    fs::path cwd;
    // Directories put in front of PATH (for fake programs).
    std::vector<fs::path> path_prefix;
    // When set, PATH is exactly these directories (after path_prefix).
    bool replace_path = false;
    std::vector<fs::path> path_only;
    std::map<std::string, std::string> env;
    // Standard output goes to this file instead of being collected.
    fs::path stdout_file;
    // Standard output is a pipe whose reading end is already closed.
    bool stdout_broken_pipe = false;
    // How long run() waits for the program before it kills it and fails.
    std::chrono::seconds deadline = std::chrono::seconds{120};
};

// How long a test waits for a program that it started before it gives up:
// generous for a loaded machine, and well within the test's own time limit.
inline constexpr std::chrono::seconds run_deadline{120};

// Waits for the child pid (what names it in the message). When it has not
// ended within limit, kills it, its process group and the process groups
// of its children with SIGKILL, collects it and throws std::runtime_error,
// so that the test fails instead of hanging. Returns the wait status.
int wait_or_kill(pid_t pid, const std::string& what, std::chrono::milliseconds limit = run_deadline);

// Runs program with args (argv[0] is program) and waits for it, for at
// most run_deadline (see wait_or_kill). Standard input is /dev/null;
// standard output and error are collected.
run_result run(const std::string& program, const std::vector<std::string>& args, const run_options& options);

// Runs program with args (argv[0] is program) in options.cwd with one of
// its standard streams, terminal_stream (1 or 2), on a new pseudo-terminal
// and the other one into other_file (with terminal_stream 0, both on the
// terminal, as in a shell, and other_file unused); standard input is
// /dev/null. Returns
// what the terminal received once the program has ended; status receives
// the wait status. Gives up after run_deadline, as wait_or_kill does.
std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const run_options& options, int terminal_stream, const fs::path& other_file,
                            int& status);

// Starts without waiting; output goes to files in out_dir (out.txt, err.txt).
pid_t start(const std::string& program, const std::vector<std::string>& args, const run_options& options,
            const fs::path& out_dir);

std::string reelpack_binary();

// The warning line (with its line end) of a run in which odd of total
// frames have a raw size that the console does not show as meant; first is
// the first of them, source the user's file it came from ("" for a raw
// source), bytes its size.
std::string odd_frames_warning(int odd, int total, const std::string& first, const std::string& source,
                               std::uint64_t bytes);

// Runs the built reelpack in cwd with args (the program name is added).
run_result run_reelpack(const fs::path& cwd, std::vector<std::string> args, run_options options = {});

// Writes an executable shell script named name into dir.
void write_script(const fs::path& dir, const std::string& name, const std::string& body);

// A bin directory with fake `convert` and `gzip` that log each argument
// vector into log_file (any byte of an argument survives), then exec the real program, unless the environment
// variable FAKE_<NAME>_FAIL (FAKE_CONVERT_FAIL, FAKE_GZIP_FAIL) names a
// substring of the last argument: then they exit with status 7.
// FAKE_<NAME>_SIGNAL does the same but kills itself with SIGKILL, and
// FAKE_<NAME>_HANG makes it sleep for ten minutes instead.
void write_logging_fakes(const fs::path& dir, const fs::path& log_file);
// The argument vectors logged, each without the program name.
std::vector<std::vector<std::string>> read_call_log(const fs::path& log_file, const std::string& program);

// A scratch directory for the user's files, and a bin directory whose
// logging fakes stand first on PATH for every run.
struct logged_tools {
    scratch_dir dir;
    scratch_dir bin;
    fs::path log = bin / "calls.log";
    logged_tools() { write_logging_fakes(bin.path, log); }
    run_result reelpack(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const;
};

// Makes an animated GIF with ImageMagick: frames of w x h, each a different
// solid colour with a marker, and a delay.
void make_gif(const fs::path& path, int frames, int w, int h);
// Makes a still image of w x h whose pixels depend on seed.
void make_image(const fs::path& path, int w, int h, int seed);
// Runs the real convert with args in cwd, expecting success.
void convert_by_hand(const fs::path& cwd, const std::vector<std::string>& args);
// Decompresses a gzip file's bytes with the real gzip.
std::string gunzip(const std::string& bytes);

// The records of an image: header fields and each record's data.
struct image_contents {
    std::int32_t last_frame = 0;
    std::uint8_t flags[4] = {0, 0, 0, 0};
    std::vector<std::string> records;
    bool well_formed = false;  // the records fill the file exactly
};
image_contents parse_image(const std::string& bytes);

}  // namespace e2e
