// Helpers for the fault-injection tests: runs stopped at chosen moments,
// waiting for the whole process group of a run, the runs that the tests
// interrupt, what a run may leave behind, and a small tmpfs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace fault {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file made as the tools make their hidden temporary files (new_file for
// target, bytes appended), by a child process that is then killed with
// SIGKILL before it commits: the name of the temporary file that it leaves
// beside target, or "" when the child did not end so.
std::string temporary_of_a_killed_writer(const fs::path& target, const std::string& bytes);

// Makes this process the reaper of its orphaned descendants, so that a
// program whose parent (the tool) was killed can still be waited for.
void become_subreaper();

// The state letter of a process ('T' when stopped), or 0 once it is gone.
char process_state(pid_t pid);

// How a run ended.
struct run_end {
    bool exited = false;
    int status = -1;         // the exit status, or the signal that ended it
    bool timed_out = false;  // the limit passed first and the group was killed
};

// A run of the tool started in its own process group (see e2e::start).
class started_run {
public:
    started_run(const std::vector<std::string>& args, const e2e::run_options& options);
    ~started_run();
    started_run(const started_run&) = delete;
    started_run& operator=(const started_run&) = delete;

    pid_t pid() const { return pid_; }
    // True once the tool itself has ended (its children may still run).
    bool tool_ended();
    void signal_tool(int signal_number);
    void signal_group(int signal_number);
    // Stops the tool with SIGSTOP and waits until it has stopped, so that
    // what it has written holds still while it is looked at. Its programs
    // go on: one that the tool is starting must reach its exec before the
    // tool can stop. False when the tool ended first.
    bool freeze();
    // Lets a frozen tool go on.
    void thaw();
    // Waits for the tool and then for every other process of its group.
    // When limit passes first, kills the group with SIGKILL and says so.
    run_end wait(std::chrono::milliseconds limit = e2e::run_deadline);
    std::string out() const;
    std::string err() const;
    // The tool's children: their process ids, with the program name of each.
    std::vector<std::pair<pid_t, std::string>> children() const;
    // The programs that this process inherited as the subreaper from runs
    // whose tool has ended.
    static std::vector<pid_t> inherited_programs();

private:
    // SIGKILL to the tool, to the process groups of its programs and to
    // every inherited program.
    void kill_everything();

    pid_t pid_ = -1;
    e2e::scratch_dir capture_;
    std::optional<run_end> tool_end_;
    bool group_done_ = false;
};

// The processes whose parent is parent_pid, with the program name of each.
std::vector<std::pair<pid_t, std::string>> processes_with_parent(pid_t parent_pid);

// Waits until the run's standard output holds at least lines complete lines.
// False when the tool ended first or limit passed.
bool wait_for_lines(started_run& run, std::size_t lines, std::chrono::milliseconds limit = 60s);

// Waits until a temporary image of at least min_size bytes stands in dir.
// False when the tool ended first or limit passed.
bool wait_for_temp_image(started_run& run, const fs::path& dir, std::uintmax_t min_size,
                         std::chrono::milliseconds limit = 60s);

// Waits until an entry whose name wanted takes stands in dir, and freezes
// the tool (see started_run::freeze) while one is still there, so that it
// can be signalled at that point. False, with the tool not frozen, when the
// tool ended first or limit passed.
bool freeze_at_entry(started_run& run, const fs::path& dir, const std::function<bool(const std::string&)>& wanted,
                     std::chrono::milliseconds limit = 60s);

// Writes fake convert and gzip into bin that count their calls and run the
// real programs. The environment steers them:
//   FAULT_STATE    a directory where the calls are counted; unset, the fakes
//                  only run the real programs
//   FAULT_AT_CALL  the call (1, 2, ...) at which FAULT_SIGNAL is sent
//   FAULT_SIGNAL   the signal's name as kill(1) takes it: INT goes to the
//                  tool's process group, as a terminal's Ctrl-C does (the
//                  tool's programs lead groups of their own, which it passes
//                  the signal on to); any other (KILL, TERM, HUP, QUIT) to
//                  the tool alone
//   FAULT_WHEN     before: instead of running the real program;
//                  after: once the real program has ended
void write_fault_fakes(const fs::path& bin);
// The number of calls counted in state.
int calls_made(const fs::path& state);
// The environment that sends signal ("INT", "KILL", "TERM" ...) at call when
// ("before" or "after"), with the calls counted in state.
std::map<std::string, std::string> fault_environment(const fs::path& state, int call, const std::string& signal,
                                                     const std::string& when);

// The opening line of the last stage that the transcript out reached:
// "extracting...", "converting...", "compressing...", "creating output file",
// or "" before any.
std::string stage_reached(const std::string& out);

// The raw frames that the real convert gives, run by hand, for still images
// converted as the tool converts them for mode (1 own size, 2 960x544,
// 3 960x128); nothing when convert fails on any of them.
std::optional<std::vector<std::string>> frames_by_hand(const std::vector<fs::path>& stills, int mode);
// The same for a GIF: coalesced, split into frames and each converted.
std::optional<std::vector<std::string>> gif_frames_by_hand(const fs::path& gif, int mode);

// A kind of run that the fault tests interrupt, with its sources.
struct scenario {
    std::string name;
    std::vector<std::string> args;  // after the program name
    // Writes the user's sources into a directory.
    std::function<void(const fs::path&)> make_sources;
    // Raw source files, whose names with ".gz" added are working names.
    std::vector<std::string> raw_sources;
    // The frames of the complete image, found without the tool.
    std::function<std::vector<std::string>(const fs::path&)> frames_of;
};

// GIF, still-image and raw runs, each with and without compression, and a
// GIF paced with -fps, on small sources.
const std::vector<scenario>& small_scenarios();
// The opening lines of the stages in which a run of s starts programs.
std::set<std::string> stages_with_programs(const scenario& s);

// Raw runs over large frames big0, big1, ... that keep the image stage busy
// long enough to be caught while the temporary image grows.
struct big_raw_case {
    const char* name;
    std::vector<std::string> args;
    int frames;
    std::size_t frame_size;
};
const std::vector<big_raw_case>& big_raw_cases();
// The scenario of such a run; seed picks the frames' bytes.
scenario big_raw_scenario(const big_raw_case& c, std::uint32_t seed);

// The records that the complete image of a run holds.
struct expected_image {
    std::uint8_t flags[4] = {0, 0, 0, 0};
    std::vector<std::string> frames;  // each record's data, decompressed when compressed
};

// True when bytes are a complete image with exactly these flags and frames.
bool is_complete_image(const std::string& bytes, const expected_image& expected);

// True for the hidden copies that the pacing of a GIF writes:
// ".frame_N.rgba." and six letters or digits.
bool is_pacing_copy(const std::string& name);

// True for the names that a run writes and removes again: temp.gif,
// frame.png, frame-N.png, frame_N.rgba, frame_N.rgba.gz, the temporary image,
// the pacing copies and NAME.gz for each raw source NAME.
bool is_working_name(const std::string& name, const std::vector<std::string>& raw_sources);

// A scenario prepared for many runs: its sources made once, the outcome of
// one complete run known.
class prepared_scenario {
public:
    explicit prepared_scenario(const scenario& s);

    const scenario& which() const { return scenario_; }
    // Fills dir with the sources, an earlier boot_animation.img (unless
    // with_earlier_image is false) and a file of the user's that no run may
    // touch.
    void fill(const fs::path& dir, bool with_earlier_image = true) const;
    const std::string& earlier_image() const { return earlier_; }
    const expected_image& complete_image() const { return complete_; }
    // A complete run's transcript, its lines, and the programs it started.
    const std::string& transcript() const { return transcript_; }
    std::size_t transcript_lines() const { return transcript_lines_; }
    int program_calls() const { return calls_; }
    // Names, besides boot_animation.img, that a complete run leaves behind.
    const std::vector<std::string>& left_by_complete_run() const { return left_; }
    // The options for a run in dir with the fault fakes first on PATH.
    e2e::run_options options(const fs::path& dir) const;
    std::vector<std::string> argv() const;

private:
    scenario scenario_;
    e2e::scratch_dir sources_;
    e2e::scratch_dir bin_;
    std::string earlier_;
    expected_image complete_;
    std::string transcript_;
    std::size_t transcript_lines_ = 0;
    int calls_ = 0;
    std::vector<std::string> left_;
};

// A tmpfs of size bytes mounted at path while the object lives. Where
// mounting is not permitted, mounted() is false and why_not() says why.
class small_tmpfs {
public:
    small_tmpfs(const fs::path& path, std::uint64_t size);
    ~small_tmpfs();
    small_tmpfs(const small_tmpfs&) = delete;
    small_tmpfs& operator=(const small_tmpfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }

private:
    fs::path path_;
    bool mounted_ = false;
    std::string why_not_;
};

// Bytes free for an ordinary user of the file system that holds path.
std::uint64_t free_bytes(const fs::path& path);
// Writes a file of the user's at path that leaves exactly about keep_free
// bytes free (to the page); with keep_free 0 it fills the file system.
void fill_file_system(const fs::path& path, std::uint64_t keep_free);

// A finished run of a scenario, handed to a test's checks: the directory
// it ran in, that directory's snapshot before the run, and the run.
using run_check = std::function<void(const fs::path& dir, const e2e::snapshot& before, const run_end& end,
                                     started_run& run)>;

// Runs the scenario once at each program call, on each side of it
// ("before", "after"), with the fakes sending signal ("INT", "KILL" ...)
// there, and hands each run to check. Returns the number of runs.
int at_each_program_call(const prepared_scenario& p, const std::string& signal, const run_check& check);

// When a run of at_each_transcript_line was interrupted.
struct signal_moment {
    // The run was frozen before its transcript held the line of its last
    // record. The tool writes its transcript out before each program and
    // once more just before it looks for a signal for the last time and
    // renames the image, so such a run had yet to do both: the signal must
    // stop it, and the earlier image must stay.
    bool mid_way = false;
    std::string stage;  // stage_reached() by the transcript at that moment
};
using transcript_run_check = std::function<void(const fs::path& dir, const e2e::snapshot& before,
                                                const run_end& end, started_run& run, const signal_moment& moment)>;

// Runs the scenario once for each line of its transcript, with the real
// programs. Once that line has appeared (and after a delay of 0 to 21 ms
// that varies with the line) it freezes the tool, notes the moment, calls
// interrupt on the run and lets the tool go on. A stage that runs programs
// but was caught mid-way in no run is run again, up to 5 times, with the
// signal as soon as its opening line has appeared, while its first program
// is still to run. Every other run has no earlier image when
// alternate_earlier_image. Hands each run to check and returns the number
// of runs.
int at_each_transcript_line(const prepared_scenario& p, bool alternate_earlier_image,
                            const std::function<void(started_run&)>& interrupt, const transcript_run_check& check);

// Lines of text that start with "reelpack: ".
std::vector<std::string> tool_error_lines(const std::string& err);

// Expects exactly one "reelpack: " error line in err, holding message_part,
// and standing last: the tool says what went wrong once, after its
// programs. When hint_part is not empty, one "reelpack: hint: " line that
// holds it follows the error line instead, and stands last.
void expect_one_error_line(const std::string& err, const std::string& message_part,
                           const std::string& hint_part = "");

}  // namespace fault
