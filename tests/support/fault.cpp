/*
 * Runs the built reelpack on small prepared sources, stops or kills it at chosen moments, and
 * judges the files it leaves. A prepared_scenario computes the expected frames with the real
 * convert and makes one undisturbed reference run; the at_each_ functions then start a started_run
 * for every moment to test, wait for it, and hand the directory to the caller's check. Moments
 * come from shell fakes that count program calls, or from polling the transcript or a directory
 * and freezing the tool. The runs share one set of uncollected tool pids, and collecting orphaned
 * programs relies on become_subreaper having been called first.
 */
#include "support/fault.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "files/new_file.h"

namespace fault {

// A forked child creates the new_file, reports its temporary name through a pipe and then kills
// itself with SIGKILL, so no destructor can remove the file. The parent returns that name, without
// its directory, or an empty string when the child ended in another way.
std::string temporary_of_a_killed_writer(const fs::path& target, const std::string& bytes) {
    int report[2];
    if (::pipe(report) != 0) return "";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        reelpack::new_file file(target.string());
        file.append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::string name = fs::path(file.temp_name()).filename().string();
        // A short write ends the child with an ordinary exit, which the parent's status check
        // turns into an empty result instead of a cut-off name.
        if (::write(report[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(3);
        ::close(report[1]);
        ::raise(SIGKILL);
        ::_exit(4);
    }
    ::close(report[1]);
    std::string name;
    char buffer[256];
    // Reading goes on until end of file, which comes only when no write end is open. That is why
    // the parent closes its own copy before this loop; otherwise it would wait for ever.
    ssize_t n;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) name.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only death by SIGKILL shows that the child got past reporting the name and died with its
    // file still in place.
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return "";
    return name;
}

using e2e::read_file;
using e2e::write_file;

// Returns the one-letter state from the process's stat file, or 0 when the file cannot be opened,
// read or parsed, as when the process is gone.
char process_state(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return 0;
    // "pid (name) state ...": the name may hold blanks and parentheses.
    std::string stat(buffer, static_cast<std::size_t>(n));
    // Searching from the end finds the bracket that closes the name. In "7 (a) b) R 1" it is at
    // index 7, and two further on, past the blank, stands the state R.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

// Makes orphaned descendants children of this process instead of init's, so that
// inherited_programs() can list them and wait() can collect them.
void become_subreaper() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::runtime_error(std::string("cannot become a subreaper: ") + std::strerror(errno));
}

namespace {

// The status must be that of a process that has ended. A stopped one would be taken for a death by
// signal, so freeze() rules that out before it calls this.
run_end decode(int status) {
    run_end end;
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}

// Counts line ends, so a last line still being written does not count: "a\nb" gives 1.
std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

namespace {

// The tools of the runs that have not yet been collected: this process's
// children that are not inherited programs.
std::set<pid_t>& running_tools() {
    // One set for the whole test process, so that several runs alive at once know each other's
    // tools. A pid is in it from the start of its run until its status is collected.
    static std::set<pid_t> tools;
    return tools;
}

}  // namespace

// The tool is registered at once, because an unregistered child would be taken for an inherited
// program and killed or collected by another run. The other methods also use pid_ as the number of
// the tool's process group.
started_run::started_run(const std::vector<std::string>& args, const e2e::run_options& options) {
    std::vector<std::string> argv = {e2e::reelpack_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = e2e::start(e2e::reelpack_binary(), argv, options, capture_.path);
    running_tools().insert(pid_);
}

// Covers a run that was never waited for to the end, for instance because a test threw: nothing it
// started is left running or uncollected when its capture directory goes away.
started_run::~started_run() {
    if (!group_done_) {
        kill_everything();
        wait(10s);
    }
}

// Only sends the signals; collecting the dead is left to wait(). The children are looked up before
// the tool is killed, because once it is dead they have another parent and children() no longer
// finds them.
void started_run::kill_everything() {
    // The tool's programs lead process groups of their own.
    for (const auto& [child, name] : children()) ::kill(-child, SIGKILL);
    ::kill(-pid_, SIGKILL);
    // An orphan need not lead a process group, in which case the signal to the group reaches
    // nothing, so it is also killed by its own pid.
    for (pid_t orphan : inherited_programs()) {
        ::kill(-orphan, SIGKILL);
        ::kill(orphan, SIGKILL);
    }
}

// Asks without blocking and remembers the answer. A status can be collected only once, so every
// later call must be served from tool_end_.
bool started_run::tool_ended() {
    if (tool_end_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        tool_end_ = decode(status);
        // Once collected, the pid may be given to a new process, which must not pass for a running
        // tool.
        running_tools().erase(pid_);
    }
    return tool_end_.has_value();
}

// After the tool has been collected its pid may belong to another process, so nothing is sent
// then.
void started_run::signal_tool(int signal_number) {
    if (!tool_end_) ::kill(pid_, signal_number);
}

// Has no check of tool_end_, since the group lives on as long as it has a member, even after the
// tool itself has ended.
void started_run::signal_group(int signal_number) { ::kill(-pid_, signal_number); }

// True means that the tool is stopped, and stays so until thaw(): its transcript and its own file
// work hold still meanwhile. False means that it ended before the stop took effect.
bool started_run::freeze() {
    if (tool_end_) return false;
    ::kill(pid_, SIGSTOP);
    int status = 0;
    pid_t r;
    // A stop takes effect at once, but a process in an uninterruptible
    // wait takes it only when that ends: the wait has a deadline.
    const auto deadline = std::chrono::steady_clock::now() + e2e::run_deadline;
    // WUNTRACED makes waitpid report a stop as well as an end. The result 0 means that neither has
    // happened yet, and an interrupted call is simply repeated.
    while ((r = ::waitpid(pid_, &status, WUNTRACED | WNOHANG)) == 0 || (r < 0 && errno == EINTR)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_everything();
            throw std::runtime_error("the tool did not stop within " + std::to_string(e2e::run_deadline.count()) +
                                     " s of SIGSTOP; it was killed");
        }
        std::this_thread::sleep_for(100us);
    }
    if (r == pid_ && WIFSTOPPED(status)) return true;
    // The tool ended before SIGSTOP reached it. This call has taken its status, so it must be
    // recorded here; tool_ended() could not get it a second time.
    if (r == pid_) {
        tool_end_ = decode(status);
        running_tools().erase(pid_);
    }
    return false;
}

// Signals sent to a stopped process, other than SIGKILL, stay pending until it continues. A signal
// sent between freeze() and this call therefore strikes at the very point where the tool was
// frozen.
void started_run::thaw() {
    if (!tool_end_) ::kill(pid_, SIGCONT);
}

// First waits for the tool, then for everything it left running. Passing the limit does not end
// the wait: it kills everything once, goes on collecting, and reports timed_out, so that nothing
// still writes to the directory when the caller looks at it.
run_end started_run::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    auto check_deadline = [&] {
        if (!timed_out && std::chrono::steady_clock::now() > deadline) {
            timed_out = true;
            kill_everything();
        }
    };
    while (!tool_ended()) {
        check_deadline();
        std::this_thread::sleep_for(1ms);
    }
    // Programs that the tool started (and what they started) may outlive
    // it; as the subreaper this process inherits them, so every one can be
    // waited for.
    for (;;) {
        int status = 0;
        // A negative pid means any child in that process group, so this collects the tool's group
        // members that this process has inherited.
        while (::waitpid(-pid_, &status, WNOHANG) > 0) {
        }
        std::vector<pid_t> inherited = inherited_programs();
        // Programs that lead groups of their own are not covered by the loop above and are
        // collected by pid.
        for (pid_t orphan : inherited) ::waitpid(orphan, &status, WNOHANG);
        // Signal 0 sends nothing and only asks whether the group exists. Dead but uncollected
        // members still count, so the collecting above has to come first. ESRCH means that no
        // member is left.
        if (inherited.empty() && ::kill(-pid_, 0) != 0 && errno == ESRCH) break;
        check_deadline();
        std::this_thread::sleep_for(1ms);
    }
    // From here on the destructor has nothing to do, and must not signal a group number that may
    // be in use again.
    group_done_ = true;
    run_end end = *tool_end_;
    end.timed_out = timed_out;
    return end;
}

// Reads the capture file as it stands, so it may be called while the tool is still running and
// then gives the output so far.
std::string started_run::out() const { return read_file(capture_ / "out.txt"); }
std::string started_run::err() const { return read_file(capture_ / "err.txt"); }

namespace {

// The bytes of a file under /proc, or as many as could be read: the process
// it describes may end at any moment, and reading then fails with ESRCH.
std::string read_proc_file(const fs::path& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Ends at the end of the file and on an error alike; what was read before is kept, and
        // callers have to cope with cut-off text.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

// Finds direct children only, and only while the tool lives: its orphans are found through
// inherited_programs().
std::vector<std::pair<pid_t, std::string>> started_run::children() const { return processes_with_parent(pid_); }

// Every child of this process that is not a registered tool counts as inherited. A child started
// in some other way while a run is being waited for would be included too.
std::vector<pid_t> started_run::inherited_programs() {
    std::vector<pid_t> found;
    for (const auto& [pid, name] : processes_with_parent(::getpid()))
        if (!running_tools().count(pid)) found.push_back(pid);
    return found;
}

// Goes through the numeric entries of /proc and compares the parent given in each stat file.
// Processes may come and go during the pass, so the result is a momentary picture, and callers
// that need completeness ask again.
std::vector<std::pair<pid_t, std::string>> processes_with_parent(pid_t parent_pid) {
    std::vector<std::pair<pid_t, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string pid = entry.path().filename().string();
        if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
        std::string stat = read_proc_file(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        std::size_t open = stat.find('('), close = stat.rfind(')');
        // Also drops the empty text of a process that ended after it was listed, and text too
        // short to hold a state and a parent.
        if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > stat.size())
            continue;
        std::string name = stat.substr(open + 1, close - open - 1);
        int parent = 0;
        char state = 0;
        // In "42 (sh) S 7 ..." the brackets are at 3 and 6, the name is "sh", and the text after
        // the closing bracket gives state S and parent 7.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        if (parent == parent_pid) found.emplace_back(std::atoi(pid.c_str()), name);
    }
    return found;
}

// Polls the captured output. The end of the tool is checked first and gives false even when enough
// lines are there, because callers want a tool that can still be interrupted.
bool wait_for_lines(started_run& run, std::size_t lines, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.tool_ended()) return false;
        if (count_lines(run.out()) >= lines) return true;
        std::this_thread::sleep_for(200us);
    }
    return false;
}

// Waits until a temporary image in dir has reached min_size, which shows that writing is under
// way. It polls without sleeping, so that little time passes between the size being reached and
// the return.
bool wait_for_temp_image(started_run& run, const fs::path& dir, std::uintmax_t min_size,
                         std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.tool_ended()) return false;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            // The file may be renamed or removed between the listing and this call; the error code
            // turns that into "not found yet" instead of an exception.
            std::error_code size_error;
            std::uintmax_t size = fs::file_size(it->path(), size_error);
            if (name.rfind(".boot_animation.img.", 0) == 0 && !size_error && size >= min_size) return true;
        }
    }
    return false;
}

// On true the tool is left frozen with a wanted entry in place, and the caller has to thaw it. On
// false it has ended or the limit has passed.
bool freeze_at_entry(started_run& run, const fs::path& dir, const std::function<bool(const std::string&)>& wanted,
                     std::chrono::milliseconds limit) {
    auto entry_there = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (wanted(it->path().filename().string())) return true;
        return false;
    };
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.tool_ended()) return false;
        if (!entry_there()) continue;
        if (!run.freeze()) return false;
        // The tool ran on between the first look and the stop, so the entry may be gone again. It
        // is looked for once more while nothing moves, and if it is missing the tool continues and
        // the search goes on.
        if (entry_there()) return true;
        run.thaw();
    }
    return false;
}

// The fakes of both programs share one counter, so calls are numbered across convert and gzip
// together. At the chosen call the fake signals the tool before the real program would run, and
// then skips it and exits 0, or after it has finished. INT goes to the tool's whole group, as
// Ctrl-C at a terminal does; other signals go to the tool alone.
void write_fault_fakes(const fs::path& bin) {
    for (std::string name : {"convert", "gzip"}) {
        std::string body =
            // Without a state directory there is nothing to count: the
            // fake is the real program.
            "[ -n \"${FAULT_STATE:-}\" ] || exec /usr/bin/" + name + " \"$@\"\n"
            "state=\"$FAULT_STATE\"\n"
            "n=1\n"
            "[ -f \"$state/calls\" ] && n=$(( $(cat \"$state/calls\") + 1 ))\n"
            "echo \"$n\" > \"$state/calls\"\n"
            "if [ \"$n\" = \"${FAULT_AT_CALL:-}\" ]; then\n"
            "  if [ \"$FAULT_SIGNAL\" = INT ]; then target=-$PPID; else target=$PPID; fi\n"
            "  if [ \"$FAULT_WHEN\" = before ]; then kill -s \"$FAULT_SIGNAL\" -- \"$target\"; exit 0; fi\n"
            "  /usr/bin/" + name + " \"$@\"\n"
            "  status=$?\n"
            "  kill -s \"$FAULT_SIGNAL\" -- \"$target\"\n"
            "  exit $status\n"
            "fi\n"
            "exec /usr/bin/" + name + " \"$@\"\n";
        e2e::write_script(bin, name, body);
    }
}

// The fakes create the counter file at their first call, so a missing file means that none was
// made.
int calls_made(const fs::path& state) {
    if (!fs::exists(state / "calls")) return 0;
    return std::stoi(read_file(state / "calls"));
}

// The call number starts at 1, like the fakes' counter. when is "before"; the scripts treat any
// other value as "after".
std::map<std::string, std::string> fault_environment(const fs::path& state, int call, const std::string& signal,
                                                     const std::string& when) {
    return {{"FAULT_STATE", state.string()},
            {"FAULT_AT_CALL", std::to_string(call)},
            {"FAULT_SIGNAL", signal},
            {"FAULT_WHEN", when}};
}

std::set<std::string> stages_with_programs(const scenario& s) {
    std::set<std::string> stages;
    bool compress = std::find(s.args.begin(), s.args.end(), "-nocompress") == s.args.end();
    bool gif = s.args[0].find('g') != std::string::npos ||
               std::find(s.args.begin(), s.args.end(), "-then=anim.gif") != s.args.end();
    // Raw sources already are frames, so a run with "-r" starts no converter.
    bool images = s.args[0] != "-r";
    if (gif) stages.insert("extracting...");
    if (images) stages.insert("converting...");
    if (compress) stages.insert("compressing...");
    return stages;
}

// Gives the opening that stands furthest on in the output, or an empty string when no stage has
// begun.
std::string stage_reached(const std::string& out) {
    std::string reached;
    std::size_t best = 0;
    for (const char* opening : {"extracting...", "converting...", "compressing...", "creating output file"}) {
        std::size_t at = out.rfind(opening);
        // The test for an empty result is needed for an opening at position 0, which is not
        // greater than the initial best.
        if (at != std::string::npos && (reached.empty() || at > best)) {
            best = at;
            reached = opening;
        }
    }
    return reached;
}

namespace {

// Uses the absolute path and default options, so the fakes in a scenario's bin directory are not
// involved and do not count this call.
bool convert_ok(const fs::path& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::run_options options;
    options.cwd = cwd;
    e2e::run_result r = e2e::run("/usr/bin/convert", argv, options);
    return r.exited && r.status == 0;
}

// The "!" makes ImageMagick use exactly this size and ignore the proportions of the picture. Other
// modes leave the size alone.
std::vector<std::string> resize_arguments(int mode) {
    if (mode == 2) return {"-resize", "960x544!"};
    if (mode == 3) return {"-resize", "960x128!"};
    return {};
}

// A copy of source in dir under a name that no program reads specially,
// keeping a plain extension, which the converter may go by.
std::string plain_copy(const fs::path& source, const fs::path& dir, const std::string& stem) {
    std::string extension = source.extension().string();
    // Accepts a dot and one to four letters or digits: ".jpeg" is kept, while a longer extension
    // or one with other characters is dropped.
    bool plain = extension.size() > 1 && extension.size() <= 5 &&
                 std::all_of(extension.begin() + 1, extension.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    std::string name = stem + (plain ? extension : "");
    fs::copy_file(source, dir / name, fs::copy_options::overwrite_existing);
    return name;
}

// A still's conversion keeps its first image and turns it upright; a GIF's
// split frame is converted as it is.
std::optional<std::string> convert_one(const fs::path& dir, const std::string& input, int mode, bool still) {
    // The order matters, as convert applies its operations from left to right: "-delete 1--1"
    // drops the second to the last image, then the picture is turned upright, and only then
    // resized. The output is four bytes a pixel, so mode 2 gives 960 x 544 x 4 = 2088960 bytes.
    std::vector<std::string> args = {input};
    if (still) args.insert(args.end(), {"-delete", "1--1", "-auto-orient"});
    for (const auto& a : resize_arguments(mode)) args.push_back(a);
    args.insert(args.end(), {"-depth", "8", "out.rgba"});
    // The same output name serves every frame, so a leftover from the one before must not pass for
    // this result.
    fs::remove(dir / "out.rgba");
    if (!convert_ok(dir, args) || !fs::exists(dir / "out.rgba")) return std::nullopt;
    return read_file(dir / "out.rgba");
}

}  // namespace

// Computes the frames expected of stills, in the order given. One failed conversion makes the
// whole result empty, so a caller never compares against a partial list.
std::optional<std::vector<std::string>> frames_by_hand(const std::vector<fs::path>& stills, int mode) {
    e2e::scratch_dir work;
    std::vector<std::string> frames;
    for (const auto& still : stills) {
        auto frame = convert_one(work.path, plain_copy(still, work.path, "in"), mode, true);
        if (!frame) return std::nullopt;
        frames.push_back(*frame);
    }
    return frames;
}

std::optional<std::vector<std::string>> gif_frames_by_hand(const fs::path& gif, int mode) {
    e2e::scratch_dir work;
    std::string input = plain_copy(gif, work.path, "in");
    // Coalescing turns frames that hold only changes into full pictures, and the background
    // options give fully transparent pixels a black colour, before each frame is written as its
    // own file.
    if (!convert_ok(work.path, {input, "-coalesce", "-background", "black", "-alpha", "background", "frame.png"}))
        return std::nullopt;
    std::vector<std::string> split;
    for (int n = 0; fs::exists(work / ("frame-" + std::to_string(n) + ".png")); ++n)
        split.push_back("frame-" + std::to_string(n) + ".png");
    // For a single picture convert writes the plain name without a number, so the loop above finds
    // nothing.
    if (split.empty() && fs::exists(work / "frame.png")) split.push_back("frame.png");
    if (split.empty()) return std::nullopt;
    std::vector<std::string> frames;
    for (const auto& name : split) {
        auto frame = convert_one(work.path, name, mode, false);
        if (!frame) return std::nullopt;
        frames.push_back(*frame);
    }
    return frames;
}

namespace {

// A raw source goes into the image unchanged, so the files themselves, in the order of names, are
// the expected frames.
std::vector<std::string> raw_frames(const fs::path& dir, const std::vector<std::string>& names) {
    std::vector<std::string> frames;
    for (const auto& name : names) frames.push_back(read_file(dir / name));
    return frames;
}

// Turns a failed reference conversion into an exception, so that it is not mistaken for a scenario
// with no frames.
std::vector<std::string> must(const std::optional<std::vector<std::string>>& frames, const std::string& what) {
    if (!frames) throw std::runtime_error("convert by hand failed on " + what);
    return *frames;
}

}  // namespace

// The table is built once. Its functions outlive the builder, so they capture what they need by
// value. The sources are made, and the expected frames computed, only when a scenario's functions
// are called with a directory.
const std::vector<scenario>& small_scenarios() {
    static const std::vector<scenario> all = [] {
        auto gif = [](const fs::path& dir) { e2e::make_gif(dir / "anim.gif", 3, 40, 30); };
        auto stills = [](const fs::path& dir) {
            e2e::make_image(dir / "pic0.png", 48, 32, 1);
            e2e::make_image(dir / "pic1.png", 48, 32, 2);
        };
        std::vector<std::string> raw_names = {"r0", "r1", "r2"};
        auto raws = [raw_names](const fs::path& dir) {
            // Each file gets its own seed, so frames that are swapped or repeated show up in a
            // comparison.
            std::uint32_t seed = 11;
            for (const auto& name : raw_names) write_file(dir / name, e2e::random_bytes(64 * 1024, seed++));
        };
        auto gif_frames = [](int mode) {
            return [mode](const fs::path& dir) { return must(gif_frames_by_hand(dir / "anim.gif", mode), "anim.gif"); };
        };
        auto still_frames = [](int mode) {
            return [mode](const fs::path& dir) {
                return must(frames_by_hand({dir / "pic0.png", dir / "pic1.png"}, mode), "pic0.png, pic1.png");
            };
        };
        auto raw_of = [raw_names](const fs::path& dir) { return raw_frames(dir, raw_names); };
        return std::vector<scenario>{
            {"GifCompressed", {"-sg", "anim.gif"}, gif, {}, gif_frames(2)},
            {"GifUncompressed", {"-g", "anim.gif", "-nocompress"}, gif, {}, gif_frames(1)},
            // Three frames of 0.1 s at 25 a second: 3 + 2 + 3 frames, five
            // of them copies.
            {"GifPacedCompressed", {"-lg", "anim.gif", "-fps=25"}, gif, {},
             [gif_frames](const fs::path& dir) {
                 // At 25 a second each GIF frame covers 2.5 output frames. They end at 2.5, 5 and
                 // 7.5, which round up to 3, 5 and 8 and give the shares 3, 2 and 3.
                 const std::vector<std::string> split = gif_frames(3)(dir);
                 std::vector<std::string> paced;
                 for (int i : {0, 0, 0, 1, 1, 2, 2, 2}) paced.push_back(split.at(static_cast<std::size_t>(i)));
                 return paced;
             }},
            {"StillCompressed", {"-lp", "pic%d.png"}, stills, {}, still_frames(3)},
            {"StillUncompressed", {"-p", "pic%d.png", "-nocompress"}, stills, {}, still_frames(1)},
            {"RawCompressed", {"-r", "r%d"}, raws, raw_names, raw_of},
            {"RawUncompressed", {"-r", "r%d", "-nocompress"}, raws, raw_names, raw_of},
            // Two sources, one after the other: the GIF's frames, then the
            // stills', each converted as its own type is.
            {"ThenCompressed", {"-sg", "anim.gif", "-then=pic%d.png"},
             [gif, stills](const fs::path& dir) { gif(dir), stills(dir); }, {},
             [gif_frames, still_frames](const fs::path& dir) {
                 // The mode comes from the first option and holds for both sources, so the stills
                 // are resized with mode 2 as well.
                 std::vector<std::string> frames = gif_frames(2)(dir);
                 for (std::string& f : still_frames(2)(dir)) frames.push_back(std::move(f));
                 return frames;
             }},
            {"ThenUncompressed", {"-lp", "pic%d.png", "-then=anim.gif", "-nocompress"},
             [gif, stills](const fs::path& dir) { gif(dir), stills(dir); }, {},
             [gif_frames, still_frames](const fs::path& dir) {
                 // The frames follow the order of the arguments: here the stills come first and
                 // the GIF is the second part.
                 std::vector<std::string> frames = still_frames(3)(dir);
                 for (std::string& f : gif_frames(3)(dir)) frames.push_back(std::move(f));
                 return frames;
             }},
        };
    }();
    return all;
}

// Checks the structure, the header and every frame's content. Any deviation gives false, so a
// cut-off image and one with wrong frames are both refused.
bool is_complete_image(const std::string& bytes, const expected_image& expected) {
    e2e::image_contents image = e2e::parse_image(bytes);
    if (!image.well_formed || image.records.size() != expected.frames.size()) return false;
    // The header holds the index of the last frame, not the count: 2 for three frames. The empty
    // case is apart because size() - 1 would wrap around.
    std::int32_t last = expected.frames.empty() ? 0 : static_cast<std::int32_t>(expected.frames.size() - 1);
    if (image.last_frame != last || !std::equal(image.flags, image.flags + 4, expected.flags)) return false;
    for (std::size_t i = 0; i < image.records.size(); ++i) {
        try {
            // The second flag marks compressed records. These are compared after decompression,
            // and one on which gunzip throws counts as a mismatch.
            std::string data = expected.flags[1] ? e2e::gunzip(image.records[i]) : image.records[i];
            if (data != expected.frames[i]) return false;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    return true;
}

namespace {

// True when text is prefix, a frame index in decimal, then suffix.
bool numbered(const std::string& text, const std::string& prefix, const std::string& suffix) {
    // The length must exceed both parts together, which guarantees at least one digit and keeps
    // prefix and suffix from overlapping.
    if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    // An index has no leading zeros: "frame_0.rgba" and "frame_12.rgba" match, "frame_012.rgba"
    // does not.
    if (digits.size() > 1 && digits[0] == '0') return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Matches a hidden frame name with six letters or digits added, such as ".frame_3.rgba.Ab12Cd":
// the dot at index 13 is the seventh character from the end, and the 12 characters between the two
// dots are "frame_3.rgba". The length check keeps the index from the end in range.
bool is_pacing_copy(const std::string& name) {
    return name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.' &&
           numbered(name.substr(1, name.size() - 8), "frame_", ".rgba") &&
           std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Tells names that the tool uses for its own intermediate files from those of the user. The
// patterns are kept narrow, so that an unexpected leftover is not excused.
bool is_working_name(const std::string& name, const std::vector<std::string>& raw_sources) {
    const std::string temporary_image = ".boot_animation.img.";
    if (name == "temp.gif" || name == "frame.png" || numbered(name, "frame-", ".png") ||
        numbered(name, "frame_", ".rgba") || numbered(name, "frame_", ".rgba.gz"))
        return true;
    // The frames of a finished part of a -then run, set aside.
    for (const char* part : {".then1_frame_", ".then2_frame_"})
        if (numbered(name, part, ".rgba") || numbered(name, part, ".rgba.gz")) return true;
    if (name.size() == temporary_image.size() + 6 && name.compare(0, temporary_image.size(), temporary_image) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(temporary_image.size()), name.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return true;
    if (is_pacing_copy(name)) return true;
    if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".gz") != 0) return false;
    // A compressed raw frame is named after its source, so "r0.gz" counts only when "r0" is among
    // the raw sources; another file ending in .gz does not.
    std::string source = name.substr(0, name.size() - 3);
    return std::find(raw_sources.begin(), raw_sources.end(), source) != raw_sources.end();
}

// Does the costly work once for all the interrupted runs of a scenario. It throws when the
// undisturbed run fails or gives a wrong image, since the interrupted runs would then prove
// nothing.
prepared_scenario::prepared_scenario(const scenario& s) : scenario_(s) {
    scenario_.make_sources(sources_.path);
    write_fault_fakes(bin_.path);
    earlier_ = e2e::random_bytes(777, 77);

    // Reads the sources made above, so it cannot come before make_sources.
    complete_.frames = scenario_.frames_of(sources_.path);
    // Looping and compression are on unless an option turns them off.
    complete_.flags[0] = 1;
    complete_.flags[1] = 1;
    for (const auto& a : scenario_.args) {
        if (a == "-noloop") complete_.flags[0] = 0;
        if (a == "-nocompress") complete_.flags[1] = 0;
    }

    // One complete run: how long its transcript is, how many programs it
    // starts, what it leaves behind, and that its image is the expected one.
    e2e::scratch_dir dir, state;
    fill(dir.path);
    e2e::snapshot before = e2e::take_snapshot(dir.path);
    e2e::run_options opts = options(dir.path);
    // With a state directory but no call number the fakes count every call and never send a
    // signal, which gives the number of calls that at_each_program_call() goes through.
    opts.env["FAULT_STATE"] = state.path.string();
    std::vector<std::string> args = argv();
    e2e::run_result r = e2e::run(e2e::reelpack_binary(), args, opts);
    if (!r.exited || r.status != 0) throw std::runtime_error(scenario_.name + ": the complete run failed: " + r.err);
    if (!is_complete_image(read_file(dir / "boot_animation.img"), complete_))
        throw std::runtime_error(scenario_.name + ": the complete run's image does not hold the expected frames");
    transcript_ = r.out;
    transcript_lines_ = count_lines(r.out);
    calls_ = calls_made(state.path);
    // Names that were there before, such as the sources and the earlier image, are not listed,
    // even when the run replaced their content.
    for (const auto& name : e2e::new_entries(before, e2e::take_snapshot(dir.path))) left_.push_back(name);
}

// Gives every run a fresh copy, so that sources_ stays as it was made. The notes are a file that
// has no part in the run, there to show whether the tool leaves other files alone.
void prepared_scenario::fill(const fs::path& dir, bool with_earlier_image) const {
    for (const auto& entry : fs::directory_iterator(sources_.path))
        fs::copy(entry.path(), dir / entry.path().filename(), fs::copy_options::recursive);
    if (with_earlier_image) write_file(dir / "boot_animation.img", earlier_);
    write_file(dir / "notes.txt", "the user's own notes\n");
}

// Puts the fakes first on PATH. Without FAULT_STATE in the environment they only pass each call on
// to the real program.
e2e::run_options prepared_scenario::options(const fs::path& dir) const {
    e2e::run_options options;
    options.cwd = dir;
    options.path_prefix = {bin_.path};
    return options;
}

// For e2e::run, which expects the program name as the first argument. A started_run adds the name
// itself and takes only the scenario's arguments.
std::vector<std::string> prepared_scenario::argv() const {
    std::vector<std::string> args = {e2e::reelpack_binary()};
    args.insert(args.end(), scenario_.args.begin(), scenario_.args.end());
    return args;
}

// A refused mount does not throw: mounted_ stays false and the reason is kept, so that a test can
// tell why it cannot run here.
small_tmpfs::small_tmpfs(const fs::path& path, std::uint64_t size) : path_(path) {
    fs::create_directories(path);
    std::string data = "size=" + std::to_string(size) + ",mode=0755";
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) == 0) {
        mounted_ = true;
    } else {
        why_not_ = "cannot mount a tmpfs at " + path.string() + " (" + std::strerror(errno) +
                   "); mounting needs CAP_SYS_ADMIN, which this environment does not grant";
    }
}

small_tmpfs::~small_tmpfs() {
    // Detaching lazily works even while a file on it is still open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

// Counts the blocks open to ordinary users, without the reserve for root, in units of the fragment
// size.
std::uint64_t free_bytes(const fs::path& path) {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) throw std::runtime_error("statvfs failed on " + path.string());
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Writes one file until about keep_free bytes are left; 0 means until the file system refuses
// more. With 1048576 bytes free and 100000 to keep, it writes 948576: fourteen full blocks and one
// of 31072.
void fill_file_system(const fs::path& path, std::uint64_t keep_free) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    // Measured after the file has been created, so that what its entry takes is already counted.
    std::uint64_t free_now = free_bytes(path.parent_path());
    std::uint64_t to_write = free_now > keep_free ? free_now - keep_free : 0;
    std::vector<char> block(64 * 1024, 'f');
    while (keep_free == 0 || to_write > 0) {
        std::size_t n = keep_free == 0 ? block.size() : static_cast<std::size_t>(std::min<std::uint64_t>(to_write, block.size()));
        ssize_t w = ::write(fd, block.data(), n);
        // A full file system is the aim only when nothing is to be kept; otherwise it is an error
        // like any other.
        if (w < 0 && errno == ENOSPC && keep_free == 0) break;
        if (w <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot fill " + path.string() + ": " + std::strerror(errno));
        }
        // Subtracts what was really written, since a write may take less than it was given.
        if (keep_free != 0) to_write -= static_cast<std::uint64_t>(w);
    }
    if (::close(fd) != 0) throw std::runtime_error("cannot close " + path.string());
}

// Keeps the lines that carry the tool's own prefix, so messages of the programs it starts are left
// out. A last line without a line end is kept too.
std::vector<std::string> tool_error_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind("reelpack: ", 0) == 0) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}
// Tries every call twice, before and after the real program, so three calls make six runs. Returns
// the number of runs, which lets the caller see that some took place.
int at_each_program_call(const prepared_scenario& p, const std::string& signal, const run_check& check) {
    int runs = 0;
    for (int call = 1; call <= p.program_calls(); ++call) {
        for (std::string when : {"before", "after"}) {
            SCOPED_TRACE(signal + " " + when + " program call " + std::to_string(call));
            e2e::scratch_dir dir, state;
            p.fill(dir.path);
            e2e::snapshot before = e2e::take_snapshot(dir.path);
            e2e::run_options options = p.options(dir.path);
            // The state directory is new for each run, so the fakes count from 1 again.
            options.env = fault_environment(state.path, call, signal, when);
            started_run run(p.which().args, options);
            run_end end = run.wait();
            ++runs;
            if (end.timed_out) {
                ADD_FAILURE() << "the run did not end";
                // A run that had to be killed has already failed, and its leftovers say nothing
                // about the signal, so check is skipped.
                continue;
            }
            check(dir.path, before, end, run);
        }
    }
    return runs;
}

// Interrupts one run after each line of the transcript, then makes extra runs for stages in which
// no interruption landed. interrupt is called while the tool is frozen, so the moment passed to
// check describes the state in which the signal finds it.
int at_each_transcript_line(const prepared_scenario& p, bool alternate_earlier_image,
                            const std::function<void(started_run&)>& interrupt, const transcript_run_check& check) {
    int runs = 0;
    std::set<std::string> stages_caught;
    auto one_run = [&](std::size_t line, std::chrono::milliseconds delay) {
        SCOPED_TRACE("signal " + std::to_string(delay.count()) + " ms after transcript line " + std::to_string(line));
        e2e::scratch_dir dir, state;
        // When alternating, runs for even lines start with an earlier image and those for odd
        // lines without one.
        p.fill(dir.path, !alternate_earlier_image || line % 2 == 0);
        e2e::snapshot before = e2e::take_snapshot(dir.path);
        e2e::run_options options = p.options(dir.path);
        options.env["FAULT_STATE"] = state.path.string();
        started_run run(p.which().args, options);
        signal_moment moment;
        // When the tool ends first, nothing is sent and moment keeps its initial values; check is
        // still called and has to allow for that.
        if (wait_for_lines(run, line)) {
            std::this_thread::sleep_for(delay);
            if (run.freeze()) {
                // The last two lines are the last record's and the final one.
                std::string out = run.out();
                // With a transcript of 10 lines, a tool frozen after 8 or fewer is mid-way.
                moment.mid_way = count_lines(out) + 2 <= p.transcript_lines();
                moment.stage = stage_reached(out);
                interrupt(run);
                run.thaw();
            }
        }
        run_end end = run.wait();
        ++runs;
        if (end.timed_out) {
            ADD_FAILURE() << "the run did not end";
            return;
        }
        if (moment.mid_way) stages_caught.insert(moment.stage);
        check(dir.path, before, end, run, moment);
    };
    for (std::size_t line = 1; line <= p.transcript_lines(); ++line)
        one_run(line, std::chrono::milliseconds(line % 4 * 7));
    // The stage's opening line is written out with the line of its first
    // program, just before that program starts.
    for (const std::string& stage : stages_with_programs(p.which())) {
        const std::string& transcript = p.transcript();
        std::size_t at = transcript.rfind(stage, 0) == 0 ? 0 : transcript.find("\n" + stage);
        if (at == std::string::npos) continue;
        std::size_t line = at == 0 ? 1 : count_lines(transcript.substr(0, at + 1)) + 1;
        // Whether a stage is hit depends on timing, so it is tried up to five times without delay
        // and left once one_run has recorded it.
        for (int attempt = 0; attempt < 5 && !stages_caught.count(stage); ++attempt) one_run(line, 0ms);
    }
    return runs;
}

// Expects exactly one error line, followed by one hint line when hint_part is given, and both at
// the very end of the output. The ASSERT on the count leaves the function early, which keeps the
// indexing below in range.
void expect_one_error_line(const std::string& err, const std::string& message_part, const std::string& hint_part) {
    std::vector<std::string> lines = tool_error_lines(err);
    const std::size_t expected = hint_part.empty() ? 1u : 2u;
    ASSERT_EQ(lines.size(), expected) << err;
    EXPECT_NE(lines[0].find(message_part), std::string::npos) << err;
    EXPECT_NE(lines[0].rfind("reelpack: hint: ", 0), 0u) << err;
    if (!hint_part.empty()) {
        EXPECT_EQ(lines[1].rfind("reelpack: hint: ", 0), 0u) << err;
        EXPECT_NE(lines[1].find(hint_part), std::string::npos) << err;
    }
    // Rebuilds the expected end of the output with its line ends, so that anything printed after
    // the message or between it and its hint is noticed.
    const std::string tail = lines[0] + "\n" + (hint_part.empty() ? "" : lines[1] + "\n");
    ASSERT_GE(err.size(), tail.size()) << err;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
}

// Sources large enough to keep the tool busy for a while: 4 frames of 6 MiB, and 8 frames of 16
// MiB.
const std::vector<big_raw_case>& big_raw_cases() {
    static const std::vector<big_raw_case> cases = {
        {"RawCompressedBig", {"-r", "big%d"}, 4, 6u << 20},
        {"RawUncompressedBig", {"-r", "big%d", "-nocompress"}, 8, 16u << 20},
    };
    return cases;
}

// Turns a case into a scenario that holds its own copies and does not depend on c afterwards. The
// frames use consecutive seeds, so seed 5 with four frames uses 5 to 8 and no two are made from
// the same seed.
scenario big_raw_scenario(const big_raw_case& c, std::uint32_t seed) {
    std::vector<std::string> names;
    for (int i = 0; i < c.frames; ++i) names.push_back("big" + std::to_string(i));
    std::size_t frame_size = c.frame_size;
    return scenario{c.name, c.args,
                    [names, frame_size, seed](const fs::path& dir) {
                        std::uint32_t next = seed;
                        for (const auto& n : names) e2e::write_file(dir / n, e2e::random_bytes(frame_size, next++));
                    },
                    names,
                    [names](const fs::path& dir) {
                        std::vector<std::string> frames;
                        for (const auto& n : names) frames.push_back(e2e::read_file(dir / n));
                        return frames;
                    }};
}

}  // namespace fault
