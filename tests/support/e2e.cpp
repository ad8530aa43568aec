/*
 * Runs programs for the end-to-end tests and examines what they leave behind. run spawns a program
 * in a process group of its own with its output going to files, lets wait_or_kill poll for its
 * end, and turns the wait status and the files into a run_result; run_reelpack, convert_by_hand
 * and gunzip build on it. start hands the bare pid to its caller, and run_on_terminal shares the
 * spawning step but reads a pseudo-terminal. Directory states are taken with take_snapshot before
 * and after a run and compared by differences. The scripts of write_logging_fakes write the log
 * that read_call_log parses, so the two must change together.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "console/quoted_text.h"

// POSIX leaves this declaration to the program. build_environment starts from it, so a spawned
// program inherits the test's own environment.
extern char** environ;

namespace e2e {

// A xorshift generator: the same n and seed give the same bytes on each run. The + 1 gives seed 0
// a state of 1, since xorshift can never leave a state of zero.
std::string random_bytes(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return s;
}

// Keys are paths relative to root, and each value starts with the kind of entry, so a file
// replaced by a directory or a link counts as changed. Links are tested first and recorded by
// their target, not followed; root itself gets no entry.
snapshot take_snapshot(const fs::path& root) {
    snapshot snap;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        auto status = it->symlink_status();
        if (fs::is_symlink(status)) snap[rel] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(status)) {
            // The limit is 67108864 bytes, and a file of just that size is still read whole. If
            // lstat fails, the entry also takes the reading branch.
            struct stat info;
            if (::lstat(it->path().c_str(), &info) == 0 && info.st_size > (64 << 20)) {
                // Huge (sparse) fixtures are compared by size and change time:
                // any write to a file moves its ctime.
                snap[rel] = "big file:" + std::to_string(info.st_size) + ":" +
                            std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
            } else {
                snap[rel] = "file:" + read_file(it->path());
            }
        }
        else if (fs::is_directory(status)) snap[rel] = "dir";
        else snap[rel] = "other";
    }
    return snap;
}

std::vector<std::string> new_entries(const snapshot& before, const snapshot& after) {
    std::vector<std::string> names;
    for (const auto& [name, content] : after)
        if (!before.count(name)) names.push_back(name);
    return names;
}

// An empty result means no difference. A name found only in before is missing, and one whose value
// differs in any way is changed; the contents themselves are not printed.
std::string differences(const snapshot& before, const snapshot& after, compared which) {
    std::string report;
    for (const auto& [name, content] : before) {
        auto it = after.find(name);
        if (it == after.end()) report += "missing: " + name + "\n";
        else if (it->second != content) report += "changed: " + name + "\n";
    }
    // With another value of which, entries that the run added are left out of the report, while
    // missing and changed ones still count.
    if (which == compared::every_entry)
        for (const auto& name : new_entries(before, after)) report += "new: " + name + "\n";
    return report;
}

namespace {

// Later steps win: the inherited variables come first, then the composed PATH, then options.env,
// which can therefore replace even PATH. With path_prefix {/f} and an inherited PATH of /usr/bin
// the result is /f:/usr/bin; with replace_path and path_only {/g} it is /f:/g.
std::vector<std::string> build_environment(const run_options& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An entry without an equals sign has no name to file it under and is dropped.
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::string path;
    for (const auto& p : options.path_prefix) path += p.string() + ":";
    if (options.replace_path) {
        for (const auto& p : options.path_only) path += p.string() + ":";
        // Each directory was added with a colon after it. A colon left at the end would make an
        // empty element, which stands for the current directory in a PATH search.
        if (!path.empty()) path.pop_back();
    } else {
        path += env.count("PATH") ? env["PATH"] : "/usr/bin:/bin";
    }
    env["PATH"] = path;
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// The argument and environment arrays of a program to start: the strings,
// and the null-terminated arrays of pointers into them that posix_spawn
// takes. Not copied, so that the pointers stay valid.
struct spawn_arrays {
    std::vector<std::string> arg_strings;
    std::vector<std::string> env_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    spawn_arrays(const std::vector<std::string>& args, const run_options& options)
        : arg_strings(args), env_strings(build_environment(options)) {
        // Pointers are taken only now that both string vectors are complete: adding a string later
        // could move the others, and short strings keep their characters inside the object.
        for (auto& s : arg_strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
    spawn_arrays(const spawn_arrays&) = delete;
    spawn_arrays& operator=(const spawn_arrays&) = delete;
};

// Starts program with the actions in a process group of its own, so that a
// test can signal the tool and its children together, as a terminal's
// Ctrl-C does, and wait_or_kill can kill the run as a whole. Returns the
// error number of posix_spawn.
int spawn_in_own_group(pid_t& pid, const std::string& program, const posix_spawn_file_actions_t& actions,
                       const std::vector<std::string>& args, const run_options& options) {
    // Must outlive the posix_spawn call below, which reads the strings through the pointers.
    spawn_arrays arrays(args, options);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The flag makes posix_spawn heed the group set next, where 0 means that the child's own pid
    // becomes its group id. This is why kill(-pid, ...) reaches the group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, arrays.argv.data(), arrays.envp.data());
    posix_spawnattr_destroy(&attr);
    return rc;
}

// Sets up the child's three streams and directory as file actions, which the child carries out in
// the order they are added. Returns the pid, which the caller must wait for; throws if the program
// cannot be started.
pid_t spawn_in(const std::string& program, const std::vector<std::string>& args, const run_options& options,
               const fs::path& out_file, const fs::path& err_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int pipe_ends[2] = {-1, -1};
    // The read end is closed before the child starts, so a write to stdout meets a pipe without a
    // reader and gives SIGPIPE, or EPIPE if that signal is ignored.
    if (options.stdout_broken_pipe) {
        if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        ::close(pipe_ends[0]);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    } else {
        const fs::path& target = options.stdout_file.empty() ? out_file : options.stdout_file;
        posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Added after the opens, so relative output paths are resolved against the test's directory
    // and not against cwd.
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    pid_t pid = 0;
    int rc = spawn_in_own_group(pid, program, actions, args, options);
    posix_spawn_file_actions_destroy(&actions);
    // Done before the check of rc, so that the descriptor is released on failure too; it is still
    // -1 when no pipe was made.
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    // posix_spawn returns its error number instead of setting errno, so rc is what strerror needs.
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

}  // namespace

// Does not wait: the caller must collect the pid, for instance with wait_or_kill, and finds the
// output in out.txt and err.txt unless the options send stdout elsewhere.
pid_t start(const std::string& program, const std::vector<std::string>& args, const run_options& options,
            const fs::path& out_dir) {
    return spawn_in(program, args, options, out_dir / "out.txt", out_dir / "err.txt");
}

namespace {

// The processes whose parent is parent, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    std::error_code ec;
    // Processes come and go during the scan, so the iterator reports through ec instead of
    // throwing; an error ends the scan with what was found so far.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        std::ifstream in(it->path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        std::size_t close = stat.rfind(')');
        // A process that ended since the listing gives an empty text and is skipped here. For "12
        // (a) b) S 7" the last parenthesis is the one before S, so the state reads as S and the
        // parent as 7.
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            found.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    return found;
}

}  // namespace

// Returns the raw wait status, to be read with WIFEXITED and its kin. Past the limit it kills the
// run and throws. The children are listed before the tool is killed, because its death would give
// them another parent and children_of could no longer find them; only direct children are looked
// up, and their groups are signalled with them.
int wait_or_kill(pid_t pid, const std::string& what, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // With WNOHANG a result of 0 means still running. The deadline is tested only after this
        // call, so a program that has already ended is reported even when the limit is zero.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) throw std::runtime_error("cannot wait for " + what + ": " + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The programs that the tool started lead process groups of their own.
    for (pid_t child : children_of(pid)) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // SIGKILL does not reap: this wait collects the process so that no zombie stays behind, and
    // repeats if a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The limit is cut to whole seconds in the message, so 1500 ms reads as 1 s.
    throw std::runtime_error(what + " did not end within " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                             " s; it was killed");
}

// args must include argv[0], as it is passed on unchanged. Output goes to files and not pipes, so
// a program that prints a lot cannot block while nobody reads.
run_result run(const std::string& program, const std::vector<std::string>& args, const run_options& options) {
    scratch_dir capture;
    pid_t pid = spawn_in(program, args, options, capture / "out", capture / "err");
    int status = wait_or_kill(pid, fs::path(program).filename().string(), options.deadline);
    run_result r;
    r.exited = WIFEXITED(status);
    // One field holds two kinds of number, told apart by exited: an exit with 1 gives true and 1,
    // a death by SIGINT gives false and 2.
    r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    // The file is absent when the options sent stdout to a broken pipe or to another file; stderr
    // is captured in every case.
    if (fs::exists(capture / "out")) r.out = read_file(capture / "out");
    r.err = read_file(capture / "err");
    return r;
}

// The verb follows odd and the noun follows total: 1 of 3 gives "1 of 3 frames is", 1 of 1 gives
// "1 of 1 frame is". An empty source drops the "from" part. The text includes its newline.
std::string odd_frames_warning(int odd, int total, const std::string& first, const std::string& source,
                               std::uint64_t bytes) {
    return "reelpack: warning: " + std::to_string(odd) + " of " + std::to_string(total) +
           (total == 1 ? " frame" : " frames") + (odd == 1 ? " is" : " are") +
           " neither 960x544 nor 960x128 (2088960 or 491520 bytes), which the console cannot show as meant; "
           "the first is \"" + reelpack::printable(first) + "\"" +
           (source.empty() ? "" : " from \"" + reelpack::printable(source) + "\"") + ", " +
           std::to_string(bytes) + " bytes; -sp/-sg or -lp/-lg resize images to 960x544 or 960x128\n";
}

std::string reelpack_binary() { return REELPACK_BINARY; }

// Callers pass only the real arguments, as argv[0] is put in here. Any cwd already in options is
// overwritten by the parameter.
run_result run_reelpack(const fs::path& cwd, std::vector<std::string> args, run_options options) {
    args.insert(args.begin(), reelpack_binary());
    options.cwd = cwd;
    return run(reelpack_binary(), args, options);
}

// The bin directory goes to the front of PATH, so programs looked up by name are found there
// first. A PATH in env would replace that whole value.
run_result logged_tools::reelpack(std::vector<std::string> args, std::map<std::string, std::string> env) const {
    run_options options;
    options.path_prefix = {bin.path};
    options.env = std::move(env);
    return run_reelpack(dir.path, std::move(args), options);
}

// The body must come without an interpreter line, which is added here. The mode becomes 0750, so
// the script can be started by name.
void write_script(const fs::path& dir, const std::string& name, const std::string& body) {
    fs::create_directories(dir);
    write_file(dir / name, "#!/bin/sh\n" + body);
    fs::permissions(dir / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Each fake logs its call and then becomes the real program, unless a variable such as
// FAKE_GZIP_FAIL holds text found in the last argument. With the value frame_2, a call ending in
// frame_2.rgba exits with 7. _SIGNAL makes the fake kill itself and _HANG turns it into a long
// sleep; they are tested in that order, after logging, so failed calls are in the log too. The log
// path stands in single quotes in the script and must not contain one.
void write_logging_fakes(const fs::path& dir, const fs::path& log_file) {
    for (std::string name : {"convert", "gzip"}) {
        std::string upper = name == "convert" ? "CONVERT" : "GZIP";
        // Each call is logged as "@name\n<count>\n" and then, for every
        // argument, "<bytes>:<argument>", so that any byte survives. The
        // entry is appended with one write, so that fakes running at once
        // (with -parallel) do not mix their entries.
        std::string body =
            "LC_ALL=C; export LC_ALL\n"
            "log='" + log_file.string() + "'\n"
            "entry=$(printf '@%s\\n%s\\n' '" + name + "' \"$#\"\n"
            "  for a in \"$@\"; do printf '%s:%s' \"${#a}\" \"$a\"; done; printf x)\n"
            "printf '%s' \"${entry%x}\" >> \"$log\"\n"
            "for last in \"$@\"; do :; done\n"
            "if [ -n \"$FAKE_" + upper + "_FAIL\" ]; then case \"$last\" in *\"$FAKE_" + upper + "_FAIL\"*) "
            "echo 'fake " + name + ": failing on purpose' >&2; exit 7;; esac; fi\n"
            "if [ -n \"$FAKE_" + upper + "_SIGNAL\" ]; then case \"$last\" in *\"$FAKE_" + upper + "_SIGNAL\"*) "
            "kill -KILL $$;; esac; fi\n"
            "if [ -n \"$FAKE_" + upper + "_HANG\" ]; then case \"$last\" in *\"$FAKE_" + upper + "_HANG\"*) "
            "exec sleep 600;; esac; fi\n"
            "exec /usr/bin/" + name + " \"$@\"\n";
        // In the script, LC_ALL=C makes the shell count bytes and not characters. The x printed
        // last protects newlines at the end of an argument, which command substitution would
        // strip; it is cut off again before the entry is written.
        write_script(dir, name, body);
    }
}

// Returns the arguments of each call to program, without its name, in log order. A call of gzip
// with -d and x.gz stands in the log as "@gzip", "2" and then "2:-d4:x.gz". No log file means no
// calls; a line that breaks the format throws.
std::vector<std::vector<std::string>> read_call_log(const fs::path& log_file, const std::string& program) {
    std::vector<std::vector<std::string>> calls;
    if (!fs::exists(log_file)) return calls;
    std::string log = read_file(log_file);
    std::size_t pos = 0;
    auto read_line = [&]() {
        std::size_t end = log.find('\n', pos);
        if (end == std::string::npos) throw std::runtime_error("bad call log");
        std::string line = log.substr(pos, end - pos);
        pos = end + 1;
        return line;
    };
    while (pos < log.size()) {
        std::string name = read_line();
        if (name.empty() || name[0] != '@') throw std::runtime_error("bad call log");
        std::size_t count = std::stoul(read_line());
        std::vector<std::string> args;
        for (std::size_t i = 0; i < count; ++i) {
            // Only the length decides where an argument ends, so colons, newlines and @ signs
            // inside it do no harm. Nothing separates entries: after the last argument pos stands
            // on the next @.
            std::size_t colon = log.find(':', pos);
            std::size_t length = std::stoul(log.substr(pos, colon - pos));
            args.push_back(log.substr(colon + 1, length));
            pos = colon + 1 + length;
        }
        // Calls of other programs had to be parsed as well, since only that shows where the next
        // entry begins.
        if (name.substr(1) == program) calls.push_back(args);
    }
    return calls;
}

// Takes the arguments without argv[0]. The absolute path keeps a fake convert on PATH from being
// used for fixtures.
void convert_by_hand(const fs::path& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options options;
    options.cwd = cwd;
    run_result r = run("/usr/bin/convert", argv, options);
    if (!r.exited || r.status != 0) throw std::runtime_error("convert failed: " + r.err);
}

void make_gif(const fs::path& path, int frames, int w, int h) {
    static const char* colours[] = {"red", "lime", "blue", "yellow", "magenta", "cyan", "orange", "purple"};
    std::vector<std::string> args;
    for (int i = 0; i < frames; ++i) {
        // No shell is involved, so the parentheses are plain arguments that need no escaping; each
        // pair builds one frame. Colours repeat after eight frames, but the black bar widens: at
        // width 320, frames 0 and 8 are both red, with bars ending at x = 0 and x = 8.
        args.insert(args.end(), {"(", "-size", std::to_string(w) + "x" + std::to_string(h),
                                 std::string("xc:") + colours[i % 8], "-fill", "black", "-draw",
                                 "rectangle 0,0," + std::to_string(i % w) + "," + std::to_string(h / 2), ")"});
    }
    args.insert(args.end(), {"-set", "delay", "10", "-loop", "0", path.string()});
    convert_by_hand(path.parent_path(), args);
}

// The seed fixes the noise and also sets one opacity for the whole image: seed 7 gives 47%, seed
// 60 gives 50%. The -channel A setting limits that step to alpha, and +channel lifts the limit
// again.
void make_image(const fs::path& path, int w, int h, int seed) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    convert_by_hand(path.parent_path(),
                    {"-size", size, "gradient:", "-seed", std::to_string(seed), "+noise", "Random", "-alpha", "set",
                     "-channel", "A", "-evaluate", "set", std::to_string(40 + seed % 50) + "%", "+channel",
                     "-depth", "8", path.string()});
}

// The real gzip does the work, so its checks of the data apply. It names the result by dropping
// .gz from x.gz. Any status but 0 throws, including the 2 that gzip gives for a mere warning.
std::string gunzip(const std::string& bytes) {
    scratch_dir dir;
    write_file(dir / "x.gz", bytes);
    run_options options;
    options.cwd = dir.path;
    run_result r = run("/usr/bin/gzip", {"gzip", "-d", "-k", "x.gz"}, options);
    if (!r.exited || r.status != 0) throw std::runtime_error("not a gzip file: " + r.err);
    return read_file(dir / "x");
}

// Reads a signed 32-bit last_frame, four flag bytes, then records that each carry a 32-bit length.
// Damaged input does not throw: the records read so far are returned. last_frame is kept as found
// and not compared with the number of records.
image_contents parse_image(const std::string& bytes) {
    image_contents image;
    if (bytes.size() < 8) return image;
    // Little-endian: 02 01 00 00 gives 258. The casts to unsigned char stop bytes from 0x80 up
    // being sign-extended into the higher ones. Callers make sure that four bytes are there.
    auto le32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
                                         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                                         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
                                         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
    };
    image.last_frame = le32(0);
    for (int i = 0; i < 4; ++i) image.flags[i] = static_cast<std::uint8_t>(bytes[4 + i]);
    std::size_t pos = 8;
    while (pos + 4 <= bytes.size()) {
        std::int32_t length = le32(pos);
        // The sign is tested first, as a negative length would turn into a huge size_t in the sum.
        if (length < 0 || pos + 4 + static_cast<std::size_t>(length) > bytes.size()) return image;
        image.records.push_back(bytes.substr(pos + 4, static_cast<std::size_t>(length)));
        pos += 4 + static_cast<std::size_t>(length);
    }
    // True only if the last record ends at the last byte: one record of 3 bytes makes 8 + 4 + 3 =
    // 15, and a sixteenth byte would make this false.
    image.well_formed = pos == bytes.size();
    return image;
}

// Stream 1 or 2 goes to the terminal and the other to other_file; with terminal_stream 0 both go
// to the terminal and other_file is not used. Returns what the terminal received and sets status
// to the raw wait status. Of the options, only cwd and those that shape the environment count
// here.
std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const run_options& options, int terminal_stream, const fs::path& other_file,
                            int& status) {
    // O_CLOEXEC keeps the master end out of the child, and O_NOCTTY keeps the terminal from
    // becoming the test's controlling one.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pty");
    // Copied into a string at once, because ptsname returns a static buffer that a later call may
    // overwrite.
    const std::string terminal = ::ptsname(master);
    const int other_stream = terminal_stream == 1 ? 2 : 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (terminal_stream == 0) {
        posix_spawn_file_actions_addopen(&actions, 1, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, terminal_stream, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
        posix_spawn_file_actions_addopen(&actions, other_stream, other_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    pid_t pid = 0;
    int rc = spawn_in_own_group(pid, program, actions, args, options);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ::close(master);
        throw std::runtime_error("cannot start " + program);
    }
    // One deadline covers both reading and waiting. If the output ends 2 s before it, wait_or_kill
    // below gets those 2 s; once it has passed, the run still gets 1 s.
    const auto deadline = std::chrono::steady_clock::now() + run_deadline;
    std::string seen;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {master, POLLIN, 0};
        // Waits at most 100 ms at a time, so that the deadline is noticed even while the program
        // prints nothing.
        int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) continue;
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            seen.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // EIO: the terminal's last writer has gone
    }
    ::close(master);
    // Past the deadline this kills the run and throws.
    status = wait_or_kill(pid, fs::path(program).filename().string() + " on a terminal",
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::max(deadline - std::chrono::steady_clock::now(),
                                       std::chrono::steady_clock::duration(std::chrono::seconds(1)))));
    return seen;
}

}  // namespace e2e
