// Starting, waiting for and stopping child programs on Windows. Every
// Win32 process call of the tools is here; the console's control events
// are os/interrupt_win32.cpp's.
//
// Children are started by the full name that the caller found (tools/
// looks in the release's tools folder, then on PATH, with
// programs_on_path), with CreateProcessW, which would otherwise look in our
// own folder, the working directory and the system folder first. Each argument is quoted
// by the rules that the C runtime's command-line splitting undoes, so that
// it arrives as one. A child inherits only the three standard handles that
// are meant for it, so that children running at once never hold each
// other's pipes or files open. Every child belongs to one Job object that
// ends them all when we end, however that happens.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwctype>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/interruption.h"
#include "os/interrupt.h"
#include "os/interrupt_win32.h"
#include "os/win32_text.h"
#include "process/program.h"

namespace reelpack {

using win32::children_job;
using win32::children_job_error;
using win32::end_running_children;
using win32::ensure_job;
using win32::interrupt_event;
using win32::last_error_text;
using win32::note_interrupt;
using win32::widen;

namespace {

HANDLE handle_of(child_handle child) { return reinterpret_cast<HANDLE>(child.id); }

// The status of a program that the console's Ctrl-C or Ctrl-Break ended.
constexpr DWORD control_c_exit = 0xC000013Au;

program_outcome outcome_of(HANDLE child) {
    DWORD code = 0;
    program_outcome outcome;
    outcome.exited = true;
    if (GetExitCodeProcess(child, &code)) outcome.exit_code = static_cast<int>(code);
    // The console gives a Ctrl-C to every program in it, each on a thread
    // of its own: the child may have ended by it before our handler ran.
    // Its end is then the interrupt's, not a failure of its own.
    if (code == control_c_exit) note_interrupt(SIGINT);
    return outcome;
}

// --- the search path ---

std::wstring environment_variable(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return L"";
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(got < size ? got : 0);
    return value;
}

// The entries of a list such as PATH; an entry may be quoted, to hold the
// separator. Empty entries are left out.
std::vector<std::wstring> split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::wstring part;
    bool quoted = false;
    for (wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The extensions under which a program is looked for: PATHEXT's, in its
// order, of those that CreateProcess starts directly. A .bat or .cmd would
// run through the command interpreter, which reads its arguments by rules
// of its own; such a file is never taken.
std::vector<std::wstring> program_extensions() {
    std::wstring pathext = environment_variable(L"PATHEXT");
    if (pathext.empty()) pathext = L".COM;.EXE";
    std::vector<std::wstring> extensions;
    for (const std::wstring& e : split(pathext, L';')) {
        std::wstring l = lower(e);
        if (l == L".exe" || l == L".com") extensions.push_back(e);
    }
    return extensions;
}

// The name of the file at path, as the directory spells it (a search is
// case-blind), when a file and not a directory stands there; else empty.
std::wstring program_file_name(const std::wstring& path) {
    if (path.find_first_of(L"*?") != std::wstring::npos) return L"";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return L"";
    FindClose(search);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return L"";
    return found.cFileName;
}

// The full, normalised form of a path, for comparing folders.
std::wstring full_path(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(got < size ? got : 0);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return full;
}

// --- command lines ---

// One argument as the C runtime's splitting (CommandLineToArgvW's rules)
// gives it back: as it is when it holds no blank or quote, else in quotes,
// with each quote escaped and the backslashes before a quote (or before the
// closing quote) doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// An inheritable copy of handle for one child, closed after its start.
struct inheritable_handles {
    std::vector<HANDLE> copies;
    HANDLE add(HANDLE handle, const std::string& program) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            throw run_failure("cannot start " + program + ": " + last_error_text());
        copies.push_back(copy);
        return copy;
    }
    ~inheritable_handles() {
        for (HANDLE h : copies) CloseHandle(h);
    }
};

// The three standard handles of one child, and the pipes behind them. The
// pipe ends still held are closed on the way out, also when the start fails.
struct child_streams {
    inheritable_handles inherited;
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE error_read = nullptr;
    HANDLE error_write = nullptr;
    HANDLE child_in = nullptr;
    HANDLE child_out = nullptr;
    HANDLE child_err = nullptr;
    child_streams() = default;
    child_streams(const child_streams&) = delete;
    child_streams& operator=(const child_streams&) = delete;
    ~child_streams() {
        for (HANDLE* end : {&pipe_read, &pipe_write, &output_read, &output_write, &error_read, &error_write})
            if (*end) CloseHandle(*end), *end = nullptr;
    }
    // The handles that the child inherits, each once.
    std::vector<HANDLE> handle_list() const {
        std::vector<HANDLE> list;
        for (HANDLE h : {child_in, child_out, child_err})
            if (h && std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
        return list;
    }
};

void make_child_streams(child_streams& streams, const program_io& io, const std::string& program) {
    if (io.in == program_io::input::pipe) {
        if (!CreatePipe(&streams.pipe_read, &streams.pipe_write, nullptr, 1 << 16))
            throw run_failure("cannot make a pipe: " + last_error_text());
        streams.child_in = streams.inherited.add(streams.pipe_read, program);
    } else if (io.in == program_io::input::null) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                         OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE)
            throw run_failure("cannot start " + program + ": " + last_error_text());
        streams.inherited.copies.push_back(null_device);
        streams.child_in = null_device;
    } else {
        streams.child_in = streams.inherited.add(GetStdHandle(STD_INPUT_HANDLE), program);
    }
    HANDLE out = io.output >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(io.output)) : GetStdHandle(STD_OUTPUT_HANDLE);
    if (io.output_pipe) {
        // A standard output is the one way to a Windows child's output:
        // descriptors above 2 do not reach it.
        if (!CreatePipe(&streams.output_read, &streams.output_write, nullptr, 1 << 16))
            throw run_failure("cannot make a pipe: " + last_error_text());
        out = streams.output_write;
    }
    streams.child_out = streams.inherited.add(out, program);
    HANDLE err = io.error >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(io.error)) : GetStdHandle(STD_ERROR_HANDLE);
    if (io.error_pipe) {
        if (!CreatePipe(&streams.error_read, &streams.error_write, nullptr, 1 << 16))
            throw run_failure("cannot make a pipe: " + last_error_text());
        err = streams.error_write;
    }
    streams.child_err = streams.inherited.add(err, program);
}

// The attribute list that limits what a child inherits to its own
// handles; deleted on the way out.
class handle_list_attribute {
public:
    handle_list_attribute(std::vector<HANDLE> handles, const std::string& program) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        memory_.resize(size);
        bool ok = InitializeProcThreadAttributeList(list(), 1, 0, &size) != 0;
        initialized_ = ok;
        if (ok && !handles_.empty())
            ok = UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                           handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
        if (!ok) {
            const std::string error = last_error_text();
            if (initialized_) DeleteProcThreadAttributeList(list());
            throw run_failure("cannot start " + program + ": " + error);
        }
    }
    ~handle_list_attribute() {
        if (initialized_) DeleteProcThreadAttributeList(list());
    }
    handle_list_attribute(const handle_list_attribute&) = delete;
    handle_list_attribute& operator=(const handle_list_attribute&) = delete;
    bool any() const { return !handles_.empty(); }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data()); }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> memory_;
    bool initialized_ = false;
};

void set_environment(const program_command& command) {
    for (const auto& [variable, value] : command.environment)
        if (!SetEnvironmentVariableW(widen(variable).c_str(), widen(value).c_str()))
            throw run_failure("cannot start " + command.name + ": " + last_error_text());
}

// The command line: the program's full name, then each argument, each
// quoted as it must be to arrive as one.
std::wstring command_line(const std::wstring& application, const std::vector<std::string>& args) {
    std::wstring line;
    append_quoted(line, application);
    for (const std::string& a : args) {
        line += L' ';
        append_quoted(line, widen(a));
    }
    return line;
}

// Creates the child, suspended, so that it is in the job before it can
// start children of its own. In a process group of its own, the child does
// not take the console's Ctrl-C itself: we get it and end the child, so
// that the run always knows that its step was stopped, not failed.
PROCESS_INFORMATION create_suspended(const std::wstring& application, std::wstring& line, const program_io& io,
                                     const child_streams& streams, const std::string& program) {
    handle_list_attribute attribute(streams.handle_list(), program);
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams.child_in;
    startup.StartupInfo.hStdOutput = streams.child_out;
    startup.StartupInfo.hStdError = streams.child_err;
    startup.lpAttributeList = attribute.any() ? attribute.list() : nullptr;

    std::wstring cwd = io.cwd.empty() ? L"" : widen(io.cwd);
    PROCESS_INFORMATION started_process = {};
    BOOL ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, attribute.any(),
                             CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                                 EXTENDED_STARTUPINFO_PRESENT,
                             nullptr,
                             cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &started_process);
    if (!ok) throw run_failure("cannot start " + program + ": " + win32::error_text(GetLastError()));
    return started_process;
}

// Puts the suspended child into the job that ends it with us, and lets it
// run. A child outside the job would outlive us when we are ended from
// outside (by Task Manager, say): such a child is ended at once.
void run_in_job(const PROCESS_INFORMATION& started_process, const std::string& program) {
    if (!children_job || !AssignProcessToJobObject(children_job, started_process.hProcess)) {
        const DWORD job_error = children_job ? GetLastError() : children_job_error;
        TerminateProcess(started_process.hProcess, 1);
        WaitForSingleObject(started_process.hProcess, INFINITE);
        CloseHandle(started_process.hThread);
        CloseHandle(started_process.hProcess);
        throw run_failure("cannot start " + program + " in a job that ends it with the run: " +
                          win32::error_text(job_error));
    }
    note_child_started(reinterpret_cast<std::intptr_t>(started_process.hProcess));
    ResumeThread(started_process.hThread);
    CloseHandle(started_process.hThread);
}

// The reading end of a child's output or error pipe, as a descriptor of
// ours (-1 when it cannot be made one). The child holds its own copy of the
// writing end: ours goes, so that the pipe ends when the child does.
int take_reading_end(HANDLE& read_end, HANDLE& write_end) {
    CloseHandle(write_end);
    write_end = nullptr;
    HANDLE end = read_end;
    read_end = nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(end), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) CloseHandle(end);
    return descriptor;
}

// Our ends of the child's pipes, as C runtime descriptors.
started_program our_ends(HANDLE process, child_streams& streams, const program_io& io) {
    started_program started;
    started.child.id = reinterpret_cast<std::intptr_t>(process);
    if (io.in == program_io::input::pipe) {
        CloseHandle(streams.pipe_read);
        streams.pipe_read = nullptr;
        HANDLE write_end = streams.pipe_write;
        streams.pipe_write = nullptr;
        started.input = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
        if (started.input < 0) CloseHandle(write_end);
    }
    if (io.output_pipe) started.output = take_reading_end(streams.output_read, streams.output_write);
    if (io.error_pipe) started.error = take_reading_end(streams.error_read, streams.error_write);
    return started;
}

}  // namespace

// --- programs ---

std::string describe_outcome(const program_outcome& outcome) {
    if (!outcome.exited) return "ended by " + signal_name(outcome.signal);
    unsigned code = static_cast<unsigned>(outcome.exit_code);
    // A crash ends a program with an NTSTATUS code such as 0xC0000005.
    if (code >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", code);
        return std::string("exit status ") + hex;
    }
    return "exit status " + std::to_string(code);
}

std::vector<std::string> programs_on_path(const std::string& program) {
    std::vector<std::string> found;
    std::wstring name = widen(program);
    std::vector<std::wstring> extensions = program_extensions();
    for (const std::wstring& dir : split(environment_variable(L"PATH"), L';')) {
        std::wstring base = dir;
        if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
        base += name;
        for (const std::wstring& extension : extensions) {
            std::wstring candidate = base + extension;
            std::wstring file = program_file_name(candidate);
            if (file.empty()) continue;
            std::wstring full = full_path(candidate);
            std::size_t slash = full.find_last_of(L"\\/");
            found.push_back(win32::narrow(full.substr(0, slash + 1) + file));
        }
    }
    return found;
}

bool program_on_path(const std::string& program) { return !programs_on_path(program).empty(); }

bool in_system_folder(const std::string& path) {
    std::wstring full = full_path(widen(path));
    std::size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    std::wstring folder = lower(full.substr(0, slash));
    wchar_t buffer[MAX_PATH + 1];
    for (UINT (*get)(LPWSTR, UINT) : {&GetSystemDirectoryW, &GetSystemWow64DirectoryW, &GetWindowsDirectoryW}) {
        UINT n = get(buffer, MAX_PATH);
        if (n > 0 && n <= MAX_PATH && lower(full_path(std::wstring(buffer, n))) == folder) return true;
    }
    return false;
}

// MAX_PATH counts the closing null.
std::size_t longest_program_path() { return MAX_PATH - 1; }

std::size_t program_path_length(const std::string& path) { return widen(path).size(); }

started_program start_program(const program_command& command, const std::vector<std::string>& args,
                              const program_io& io) {
    ensure_job();
    throw_if_interrupted();
    set_environment(command);
    flush_output();
    const std::wstring application = widen(command.path);
    std::wstring line = command_line(application, args);
    child_streams streams;
    make_child_streams(streams, io, command.name);
    const PROCESS_INFORMATION started_process = create_suspended(application, line, io, streams, command.name);
    run_in_job(started_process, command.name);
    pass_interrupt_on();
    return our_ends(started_process.hProcess, streams, io);
}

namespace {

// Waits for child, waking for an interrupt to end it; true once it ended.
void wait_until_ended(HANDLE child) {
    for (;;) {
        pass_interrupt_on();
        HANDLE waits[2] = {child, interrupt_event};
        DWORD n = interrupt_event ? 2 : 1;
        DWORD result = WaitForMultipleObjects(n, waits, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0) return;
        if (result == WAIT_OBJECT_0 + 1) {
            // Interrupted: the child is being ended; wait for it alone.
            end_running_children();
            WaitForSingleObject(child, INFINITE);
            return;
        }
        if (result == WAIT_FAILED) throw run_failure("cannot wait for a child: " + last_error_text());
    }
}

}  // namespace

program_outcome wait_program(child_handle child) {
    HANDLE handle = handle_of(child);
    wait_until_ended(handle);
    program_outcome outcome = outcome_of(handle);
    note_child_ended(reinterpret_cast<std::intptr_t>(handle));
    throw_if_interrupted();
    return outcome;
}

std::optional<program_outcome> wait_program_until(child_handle child, std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    HANDLE handle = handle_of(child);
    for (;;) {
        pass_interrupt_on();
        // The wait ends when the child does, at an interrupt, or at the
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        DWORD timeout = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 60000));
        HANDLE waits[2] = {handle, interrupt_event};
        DWORD result = WaitForMultipleObjects(interrupt_event ? 2 : 1, waits, FALSE, timeout);
        if (result == WAIT_OBJECT_0) break;
        if (result == WAIT_OBJECT_0 + 1) {
            end_running_children();
            WaitForSingleObject(handle, INFINITE);
            break;
        }
        if (result == WAIT_FAILED) throw run_failure("cannot wait for a child: " + last_error_text());
        if (result == WAIT_TIMEOUT && clock::now() >= deadline) return std::nullopt;
    }
    program_outcome outcome = outcome_of(handle);
    note_child_ended(reinterpret_cast<std::intptr_t>(handle));
    return outcome;
}

std::optional<std::pair<std::size_t, program_outcome>> wait_for_any_until(
    const std::vector<child_handle>& children, std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    for (;;) {
        pass_interrupt_on();
        // A wait takes at most MAXIMUM_WAIT_OBJECTS handles: more children
        // are looked at in turns, each turn short.
        const std::size_t per_wait = MAXIMUM_WAIT_OBJECTS - 1;
        bool one_turn = children.size() <= per_wait;
        for (std::size_t first = 0; first == 0 || first < children.size(); first += per_wait) {
            DWORD timeout = one_turn ? (interrupting_signal() ? 100 : INFINITE) : 20;
            if (deadline != clock::time_point::max()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
                DWORD until = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 60000));
                if (timeout == INFINITE || until < timeout) timeout = until;
            }
            std::vector<HANDLE> waits;
            for (std::size_t i = first; i < children.size() && waits.size() < per_wait; ++i)
                waits.push_back(handle_of(children[i]));
            const std::size_t listed = waits.size();
            if (interrupt_event && interrupting_signal() == 0) waits.push_back(interrupt_event);
            DWORD result = waits.empty() ? (Sleep(timeout), WAIT_TIMEOUT)
                                         : WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(),
                                                                  FALSE, timeout);
            if (result == WAIT_FAILED) throw run_failure("cannot wait for a child: " + last_error_text());
            if (result == WAIT_TIMEOUT) {
                if (deadline != clock::time_point::max() && clock::now() >= deadline) return std::nullopt;
                continue;
            }
            std::size_t index = result - WAIT_OBJECT_0;
            if (index >= listed) {
                end_running_children();
                break;
            }
            std::size_t target = first + index;
            HANDLE handle = handle_of(children[target]);
            program_outcome outcome = outcome_of(handle);
            note_child_ended(reinterpret_cast<std::intptr_t>(handle));
            return std::make_pair(target, outcome);
        }
    }
}

std::pair<std::size_t, program_outcome> wait_for_any(const std::vector<child_handle>& children) {
    if (children.empty()) throw run_failure("internal error: a wait for no child");
    return *wait_for_any_until(children, std::chrono::steady_clock::time_point::max());
}

namespace {

// NtSuspendProcess and NtResumeProcess hold and release every thread of a
// process at once; ntdll exports them without a header or import library.
using process_call = LONG(NTAPI*)(HANDLE);

process_call ntdll_call(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<process_call>(reinterpret_cast<void*>(GetProcAddress(ntdll, name))) : nullptr;
}

}  // namespace

void pause_program(child_handle child) {
    static const process_call suspend = ntdll_call("NtSuspendProcess");
    if (!suspend) throw run_failure("cannot hold a child: ntdll has no NtSuspendProcess");
    // A child that has ended already needs no holding (as a group that
    // has gone on POSIX systems); its wait tells how it ended.
    if (suspend(handle_of(child)) < 0 && WaitForSingleObject(handle_of(child), 0) != WAIT_OBJECT_0)
        throw run_failure("cannot hold a child: NtSuspendProcess failed");
}

void resume_program(child_handle child) noexcept {
    static const process_call resume = ntdll_call("NtResumeProcess");
    if (resume) resume(handle_of(child));
}

void collect_program(child_handle child) noexcept {
    HANDLE handle = handle_of(child);
    // A held child would never end.
    resume_program(child);
    try {
        wait_until_ended(handle);
    } catch (...) {
        WaitForSingleObject(handle, INFINITE);
    }
    note_child_ended(reinterpret_cast<std::intptr_t>(handle));
}

void stop_program(child_handle child) noexcept {
    TerminateProcess(handle_of(child), 1);
    collect_program(child);
}

bool write_to_pipe(int pipe, const std::uint8_t* bytes, std::size_t count, const std::string& program) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(pipe));
    while (count > 0) {
        throw_if_interrupted();
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 16));
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) {
                throw_if_interrupted();
                return false;
            }
            throw run_failure("cannot write to " + program + ": " + win32::error_text(error));
        }
        bytes += written;
        count -= written;
    }
    return true;
}

void close_pipe(int pipe) {
    if (pipe >= 0) _close(pipe);
}

bool read_from_pipe(int pipe, std::string& text, const std::string& program) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(pipe));
    char buffer[4096];
    for (;;) {
        // Only what is there is read, so that the read never waits.
        DWORD available = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return false;
            throw run_failure("cannot read from " + program + ": " + win32::error_text(error));
        }
        if (available == 0) return true;
        DWORD got = 0;
        if (!ReadFile(handle, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return false;
            throw run_failure("cannot read from " + program + ": " + win32::error_text(error));
        }
        text.append(buffer, got);
    }
}

unsigned online_cpus() {
    DWORD cpus = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return cpus < 1 ? 1u : static_cast<unsigned>(cpus);
}

}  // namespace reelpack
