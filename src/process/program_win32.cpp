// Starting, waiting for and stopping child programs on Windows. Every
// Win32 process call of the tools is here; the console's control events
// are os/interrupt_win32.cpp's.
//
// Children are found in the release's tools folder beside our .exe, then
// on PATH, by this code, and started by full name with
// CreateProcessW (which would otherwise look in our own folder, the
// working directory and the system folder first). Each argument is quoted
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
#include "files/interruption.h"
#include "os/interrupt.h"
#include "os/interrupt_win32.h"
#include "os/win32_text.h"
#include "process/program.h"
#include "tools/program_choice.h"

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

// --- the programs that the release brings ---

// The folder of the running .exe, with a separator at the end; empty when
// the system cannot say.
std::wstring own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

// The release zip's "tools" folder beside the running .exe.
std::wstring tools_folder() {
    std::wstring folder = own_folder();
    return folder.empty() ? L"" : folder + L"tools\\";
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

std::string install_advice(const std::string& program) {
    return "the reelpack zip brings " + program +
           ".exe in its tools folder: unpack the whole zip, so that the tools folder stands beside reelpack.exe";
}

std::string program_places() {
    std::wstring folder = tools_folder();
    return folder.empty() ? "on PATH" : "in " + win32::narrow(folder) + " or on PATH";
}

// The longest path that CreateProcessW starts a program by: MAX_PATH
// counts the closing null.
constexpr std::size_t longest_program_path = MAX_PATH - 1;

std::string bundled_file(const std::string& file) {
    std::wstring folder = tools_folder();
    if (folder.empty() || file.empty()) return "";
    std::wstring path = folder + widen(file);
    // A path that Windows cannot open is still the bundled one: the start
    // then says that it is too long, rather than that nothing was found.
    if (path.size() > longest_program_path) return win32::narrow(path);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "";
    return win32::narrow(path);
}

std::string bundled_program(const std::string& program) { return bundled_file(program + ".exe"); }

// The tools folder as ImageMagick can take it in MAGICK_CONFIGURE_PATH,
// which it splits at each ";": a folder whose path holds one is given by
// its short (8.3) name, which holds none. Where the volume keeps no short
// names, the run stops and says why: ImageMagick would otherwise miss
// policy.xml, and with it Debian's limits and refused coders.
std::wstring configure_folder(const std::string& program) {
    std::wstring folder = tools_folder();
    if (folder.find(L';') == std::wstring::npos) return folder;
    DWORD size = GetShortPathNameW(folder.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring short_name(size, L'\0');
        DWORD n = GetShortPathNameW(folder.c_str(), short_name.data(), size);
        if (n > 0 && n < size) {
            short_name.resize(n);
            if (short_name.find(L';') == std::wstring::npos) return short_name;
        }
    }
    throw run_failure("cannot start " + program + ": the path of its folder " + win32::narrow(folder) +
                      " holds a \";\", where ImageMagick would split it and so miss its policy.xml, and the "
                      "volume gives the folder no short name without one; move the reelpack folder to a path "
                      "without \";\"");
}

started_program start_program(const std::string& program, const std::vector<std::string>& args,
                              const program_io& io) {
    ensure_job();
    throw_if_interrupted();
    const program_choice chosen = choose_program(program);
    if (chosen.path.empty()) throw run_failure("cannot start " + program + ": " + chosen.problem);
    // The release's ImageMagick reads its configuration (policy.xml, with
    // its resource limits) from MAGICK_CONFIGURE_PATH first: its own, from
    // Debian, lies beside it in the tools folder. Otherwise it would look in
    // folders of its compiled-in prefix. An ImageMagick of the user's, found
    // on PATH, keeps its own configuration.
    if (chosen.name == "convert" && chosen.path == bundled_program("convert")) {
        std::wstring folder = configure_folder(program);
        if (!SetEnvironmentVariableW(L"MAGICK_CONFIGURE_PATH", folder.c_str()))
            throw run_failure("cannot start " + program + ": " + last_error_text());
    }
    flush_output();

    std::wstring application = widen(chosen.path);
    if (application.size() > longest_program_path)
        throw run_failure("cannot start " + program + ": its path, " + chosen.path + ", is " +
                          std::to_string(application.size()) + " characters long, more than the " +
                          std::to_string(longest_program_path) +
                          " that Windows starts a program by; move the reelpack folder to a shorter path");
    std::wstring line;
    append_quoted(line, application);
    for (const std::string& a : args) {
        line += L' ';
        append_quoted(line, widen(a));
    }

    inheritable_handles inherited;
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    auto close_pipe_ends = [&] {
        if (pipe_read) CloseHandle(pipe_read), pipe_read = nullptr;
        if (pipe_write) CloseHandle(pipe_write), pipe_write = nullptr;
        if (output_read) CloseHandle(output_read), output_read = nullptr;
        if (output_write) CloseHandle(output_write), output_write = nullptr;
    };
    HANDLE child_in = nullptr;
    HANDLE child_out = nullptr;
    HANDLE child_err = nullptr;
    try {
        if (io.in == program_io::input::pipe) {
            if (!CreatePipe(&pipe_read, &pipe_write, nullptr, 1 << 16))
                throw run_failure("cannot make a pipe: " + last_error_text());
            child_in = inherited.add(pipe_read, program);
        } else if (io.in == program_io::input::null) {
            SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
            HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             OPEN_EXISTING, 0, nullptr);
            if (null_device == INVALID_HANDLE_VALUE)
                throw run_failure("cannot start " + program + ": " + last_error_text());
            inherited.copies.push_back(null_device);
            child_in = null_device;
        } else {
            child_in = inherited.add(GetStdHandle(STD_INPUT_HANDLE), program);
        }
        HANDLE out = io.output >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(io.output)) : GetStdHandle(STD_OUTPUT_HANDLE);
        if (io.output_pipe) {
            // A standard output is the one way to a Windows child's output:
            // descriptors above 2 do not reach it.
            if (!CreatePipe(&output_read, &output_write, nullptr, 1 << 16))
                throw run_failure("cannot make a pipe: " + last_error_text());
            out = output_write;
        }
        child_out = inherited.add(out, program);
        child_err = inherited.add(GetStdHandle(STD_ERROR_HANDLE), program);
    } catch (...) {
        close_pipe_ends();
        throw;
    }

    std::vector<HANDLE> handle_list;
    for (HANDLE h : {child_in, child_out, child_err})
        if (h && std::find(handle_list.begin(), handle_list.end(), h) == handle_list.end()) handle_list.push_back(h);

    SIZE_T attribute_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_memory(attribute_size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
    bool have_list = InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) != 0;
    if (have_list && !handle_list.empty())
        have_list = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handle_list.data(),
                                              handle_list.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    if (!have_list) {
        close_pipe_ends();
        throw run_failure("cannot start " + program + ": " + last_error_text());
    }

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    startup.lpAttributeList = handle_list.empty() ? nullptr : attributes;

    std::wstring cwd = io.cwd.empty() ? L"" : widen(io.cwd);
    PROCESS_INFORMATION started_process = {};
    // Started suspended, so that it is in the job before it can start
    // children of its own. In a process group of its own, the child does
    // not take the console's Ctrl-C itself: we get it and end the child,
    // so that the run always knows that its step was stopped, not failed.
    BOOL ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, !handle_list.empty(),
                             CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                                 EXTENDED_STARTUPINFO_PRESENT,
                             nullptr,
                             cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &started_process);
    DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!ok) {
        close_pipe_ends();
        throw run_failure("cannot start " + program + ": " + win32::error_text(error));
    }
    // A child outside the job would outlive us when we are ended from
    // outside (by Task Manager, say): such a child is ended at once.
    if (!children_job || !AssignProcessToJobObject(children_job, started_process.hProcess)) {
        const DWORD job_error = children_job ? GetLastError() : children_job_error;
        TerminateProcess(started_process.hProcess, 1);
        WaitForSingleObject(started_process.hProcess, INFINITE);
        CloseHandle(started_process.hThread);
        CloseHandle(started_process.hProcess);
        close_pipe_ends();
        throw run_failure("cannot start " + program + " in a job that ends it with the run: " +
                          win32::error_text(job_error));
    }
    note_child_started(reinterpret_cast<std::intptr_t>(started_process.hProcess));
    ResumeThread(started_process.hThread);
    CloseHandle(started_process.hThread);
    pass_interrupt_on();

    started_program started;
    started.child.id = reinterpret_cast<std::intptr_t>(started_process.hProcess);
    if (io.in == program_io::input::pipe) {
        CloseHandle(pipe_read);
        started.input = _open_osfhandle(reinterpret_cast<intptr_t>(pipe_write), _O_WRONLY | _O_BINARY);
        if (started.input < 0) CloseHandle(pipe_write);
    }
    if (io.output_pipe) {
        // The child holds its own copy of the writing end: ours goes, so
        // that the pipe ends when the child does.
        CloseHandle(output_write);
        started.output = _open_osfhandle(reinterpret_cast<intptr_t>(output_read), _O_RDONLY | _O_BINARY);
        if (started.output < 0) CloseHandle(output_read);
    }
    return started;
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

std::pair<std::size_t, program_outcome> wait_for_any(const std::vector<child_handle>& children) {
    if (children.empty()) throw run_failure("internal error: a wait for no child");
    for (;;) {
        pass_interrupt_on();
        // A wait takes at most MAXIMUM_WAIT_OBJECTS handles: more children
        // are looked at in turns, each turn short.
        const std::size_t per_wait = MAXIMUM_WAIT_OBJECTS - 1;
        bool one_turn = children.size() <= per_wait;
        for (std::size_t first = 0; first < children.size(); first += per_wait) {
            std::vector<HANDLE> waits;
            for (std::size_t i = first; i < children.size() && waits.size() < per_wait; ++i)
                waits.push_back(handle_of(children[i]));
            if (interrupt_event && interrupting_signal() == 0) waits.push_back(interrupt_event);
            DWORD result = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                                  one_turn ? (interrupting_signal() ? 100 : INFINITE) : 20);
            if (result == WAIT_FAILED) throw run_failure("cannot wait for a child: " + last_error_text());
            if (result == WAIT_TIMEOUT) continue;
            std::size_t index = result - WAIT_OBJECT_0;
            if (index >= children.size() - first || first + index >= children.size() ||
                waits[index] == interrupt_event) {
                end_running_children();
                break;
            }
            std::size_t target = first + index;
            HANDLE handle = handle_of(children[target]);
            program_outcome outcome = outcome_of(handle);
            note_child_ended(reinterpret_cast<std::intptr_t>(handle));
            return {target, outcome};
        }
    }
}

void collect_program(child_handle child) noexcept {
    HANDLE handle = handle_of(child);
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
