// The file operations on Windows. Every Win32 file call of the tools is
// here. Names are UTF-8 inside the tools and go to the wide Win32 calls;
// every file is read and written as bytes (no text mode anywhere).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "files/copy_range.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/interruption.h"
#include "files/new_file.h"
#include "files/path_names.h"
#include "files/startup.h"
#include "files/win32_text.h"

namespace reelpack {

namespace win32 {

// Wraps the Win32 calls so that callers deal in UTF-8 names, entry kinds, exceptions and two
// owning classes. A name passes through widen on its way to a wide call, and text from Windows
// returns through narrow. Failures mostly become run_failure with the system's text, while status
// queries answer with an empty optional or a kind instead. input_file fixes its size at opening
// and bounds its reads by it. new_file fills a temporary file beside its target, which takes the
// target's name only on a commit and is otherwise deleted by the destructor.
std::wstring widen(const std::string& utf8) {
    // The conversion call treats a length of zero as an error, so an empty name has to return
    // before it.
    if (utf8.empty()) return {};
    // The first call, without a buffer, only measures. The length is passed explicitly, so no
    // terminating zero is counted: the two UTF-8 bytes of "é" give n = 1.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) throw run_failure("a name is not valid UTF-8: " + utf8);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// A null pointer is taken as an empty string, so the result is empty rather than a crash.
std::string narrow(const wchar_t* wide) { return narrow(std::wstring(wide ? wide : L"")); }

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // Gives a placeholder instead of throwing, because error_text calls this while a failure
    // message is still being put together.
    if (n <= 0) return "?";
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// Turns a Win32 error code into text that fits at the end of a longer message. The result is never
// empty.
std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its
    // address through the pointer argument, hence the cast of &buffer and the LocalFree below.
    // Inserts are ignored because no arguments are supplied for a %1 in a system message.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer ? narrow(std::wstring(buffer, n)) : "";
    if (buffer) LocalFree(buffer);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // A code without a system message still has to tell the reader something, such as "error
    // 12345".
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

// Call it directly after the failing call: a later Win32 call, even a CloseHandle, may replace the
// thread's last error.
std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace win32

using win32::last_error_text;
using win32::widen;

namespace {

// Tells the codes that mean nothing stands at the name from failures such as a denied access.
// probe_for_reading uses it to choose its outcome, and remove_file to accept a file that is
// already gone.
bool missing_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_DIRECTORY;
}

// Opens name for its attributes only (no read access needed), following
// links unless asked not to; directories open too.
HANDLE open_for_status(const std::string& name, bool follow_links = true) {
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses directories.
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself in place of its target.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(widen(name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

// The kind of what an open handle leads to.
entry_kind kind_of_handle(HANDLE handle) {
    // The handle type is asked first because only disk handles have file attributes to tell a
    // directory from a file.
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR: return entry_kind::device;
        case FILE_TYPE_PIPE: return entry_kind::fifo;
        case FILE_TYPE_DISK: break;
        default: return entry_kind::other;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return entry_kind::other;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return entry_kind::directory;
    return entry_kind::regular;
}

// Opens name for reading, sharing it with every other reader and writer,
// as a C runtime descriptor in binary mode; -1 with the Win32 error left in
// *error when it cannot.
HANDLE open_handle_for_reading(const std::string& name) {
    // Returns a raw handle that the caller must close or pass on to a descriptor. On failure it is
    // INVALID_HANDLE_VALUE and the reason is in GetLastError. A directory opens as well, so
    // callers check the kind afterwards.
    return CreateFileW(widen(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The handle is only borrowed: the descriptor goes on owning it, and _close closes both. Never
// pass the result to CloseHandle.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

std::uint64_t size_of_handle(HANDLE handle, const std::string& name) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) throw run_failure("cannot read " + name + ": " + last_error_text());
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Reads up to count bytes at offset; the number read (0 at the end).
std::size_t read_some_at(HANDLE handle, std::uint64_t offset, std::uint8_t* out, std::size_t count,
                         const std::string& name) {
    // The position travels with the call, split into two 32-bit halves: offset 0x100000005 gives
    // Offset 5 and OffsetHigh 1. The result therefore does not depend on where the file pointer
    // stands.
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit count. Without the cap of 1 GiB a request for exactly 4 GiB would be
    // cut to 0 and look like the end of the file.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, out, chunk, &got, &where)) {
        // A read that starts at or past the end, with a position given, fails with this code
        // instead of succeeding with 0 bytes. Both forms are reported to the caller as 0.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        throw run_failure("cannot read " + name + ": " + last_error_text());
    }
    return got;
}

// Writes at the handle's current file pointer and moves it on, so callers seek to the end first.
// Returns only when all bytes are written; a size of 0 writes nothing.
void write_all(HANDLE handle, const std::uint8_t* data, std::size_t size, const std::string& target) {
    while (size > 0) {
        // Capped for the same reason as in read_some_at: the count of WriteFile has 32 bits.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr))
            throw run_failure("cannot write " + target + ": " + last_error_text());
        data += written;
        size -= written;
    }
}

// Six characters that make a temporary name unique, from a source that
// differs between processes and between calls.
std::string unique_suffix() {
    static std::atomic<unsigned> calls{0};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    // Random bits fill the upper half, and the process id, the tick count and the call counter are
    // mixed in. The counter is atomic, so two threads calling at the same moment still contribute
    // different values.
    std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ GetCurrentProcessId() ^
                         (static_cast<std::uint64_t>(GetTickCount64()) << 16) ^ calls.fetch_add(1);
    std::mt19937_64 random(seed);
    std::string suffix;
    // sizeof counts the terminating zero of the array, so one is taken off; otherwise a zero byte
    // could land in a name. The index runs from 0 to 61.
    for (int i = 0; i < 6; ++i) suffix += letters[random() % (sizeof letters - 1)];
    return suffix;
}

}  // namespace

// --- how names are written ---

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

std::size_t first_separator(const std::string& name, std::size_t from) { return name.find_first_of("/\\", from); }

std::size_t last_separator(const std::string& name) { return name.find_last_of("/\\"); }

// A name with a leading separator counts as absolute even without a drive, so "\x" and
// "\\server\share" both do.
bool is_absolute_name(const std::string& name) {
    if (name.empty()) return false;
    if (is_path_separator(name[0])) return true;
    // A drive: "C:\x", and "C:x", which is relative to that drive's own
    // directory, not to ours.
    char c = name[0];
    return name.size() >= 2 && name[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// --- the start of a tool ---

int run_with_utf8_arguments(int argc, wchar_t** argv, tool_main run) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(win32::narrow(argv[i]));
    // Pointers are taken only once arguments is complete. Growing that vector could move its
    // strings and leave earlier pointers dangling. Both vectors live until run returns.
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    // A C argument list ends in a null pointer that argc does not count.
    pointers.push_back(nullptr);
    // Our own output is bytes too: no "\r" before each "\n", and no stop at
    // a 0x1A in anything read from standard input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return run(argc, pointers.data());
}

// --- what stands at a name ---

entry_kind entry_at(const std::string& name) {
    // The attributes are those of the entry itself, so a link is seen as a link here, while
    // target_kind sees what it leads to.
    DWORD attributes = GetFileAttributesW(widen(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A device name (NUL, CON) has no attributes but is there.
        HANDLE handle = open_for_status(name, false);
        if (handle == INVALID_HANDLE_VALUE) return entry_kind::none;
        entry_kind kind = kind_of_handle(handle);
        CloseHandle(handle);
        return kind;
    }
    // Tested before the directory bit, because a link to a directory carries both attributes.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return entry_kind::symbolic_link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return entry_kind::directory;
    return entry_kind::regular;
}

// Follows links, so a link whose target is gone gives none here although entry_at finds the link.
// An open that fails for another reason gives none too.
entry_kind target_kind(const std::string& name) {
    HANDLE handle = open_for_status(name);
    if (handle == INVALID_HANDLE_VALUE) return entry_kind::none;
    entry_kind kind = kind_of_handle(handle);
    CloseHandle(handle);
    return kind;
}

// The size of what name leads to, links followed. Empty when it cannot be opened or has no size to
// give.
std::optional<std::uint64_t> size_at(const std::string& name) {
    HANDLE handle = open_for_status(name);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(handle, &size);
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::string entry_kind_text(entry_kind kind) {
    switch (kind) {
        case entry_kind::directory: return "a directory";
        case entry_kind::fifo: return "a pipe";
        case entry_kind::device: return "a device";
        case entry_kind::socket: return "a socket";
        case entry_kind::symbolic_link: return "a symbolic link";
        default: return "not a regular file";
    }
}

// Tries a real open for reading, since that alone shows whether the file can be read, and sorts a
// failure by its cause. It does not throw for a missing or unreadable file; the outcome says which
// it was.
read_probe probe_for_reading(const std::string& name) {
    read_probe probe;
    HANDLE handle = open_handle_for_reading(name);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved at once, because entry_at and target_kind below make Win32 calls of their own that
        // replace the last error.
        DWORD error = GetLastError();
        if (missing_error(error)) {
            // The open followed links. If an entry that is a link still stands at the name, it is
            // the target that is missing.
            probe.outcome = entry_at(name) == entry_kind::symbolic_link ? read_probe::result::dangling_link
                                                                         : read_probe::result::missing;
            return probe;
        }
        // Opening for attributes needs less access than opening for reading, so the kind may still
        // be known here. Saying that the name is a directory or a device helps more than the bare
        // error text.
        entry_kind kind = target_kind(name);
        if (kind != entry_kind::none && kind != entry_kind::regular) {
            probe.outcome = read_probe::result::not_regular;
            probe.kind = kind;
            return probe;
        }
        probe.outcome = read_probe::result::unreadable;
        probe.error = win32::error_text(error);
        return probe;
    }
    entry_kind kind = kind_of_handle(handle);
    CloseHandle(handle);
    if (kind != entry_kind::regular) {
        probe.outcome = read_probe::result::not_regular;
        probe.kind = kind;
    } else {
        probe.outcome = read_probe::result::regular;
        probe.kind = entry_kind::regular;
    }
    return probe;
}

// Two names that lead to the same file, through links or hard links, give equal identities. Empty
// when the file cannot be opened or queried.
std::optional<file_identity> identity_of(const std::string& name) {
    HANDLE handle = open_for_status(name);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    // The file index comes in two halves: a high part of 1 and a low part of 2 make 0x100000002.
    return file_identity{info.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<std::uint64_t> free_space(const std::string& dir) {
    ULARGE_INTEGER available;
    // The first result is the space available to the calling user, which a quota can make smaller
    // than the free space of the volume.
    if (!GetDiskFreeSpaceExW(widen(dir).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

void copy_modification_time(const std::string& from, const std::string& to) {
    HANDLE source = open_for_status(from);
    if (source == INVALID_HANDLE_VALUE) throw run_failure("cannot read the time of " + from + ": " + last_error_text());
    FILETIME written;
    BOOL ok = GetFileTime(source, nullptr, nullptr, &written);
    // The text is fetched before CloseHandle, which could replace the last error. The same order
    // is kept for the target below.
    std::string error = ok ? "" : last_error_text();
    CloseHandle(source);
    if (!ok) throw run_failure("cannot read the time of " + from + ": " + error);
    // gzip stores whole seconds from 1 to 2^32 - 1 after 1970 and fails on
    // others. A FILETIME counts 100 ns from 1601.
    {
        constexpr std::uint64_t epoch = 116444736000000000ull;
        constexpr std::uint64_t second = 10000000ull;
        const std::uint64_t earliest = epoch + second;
        const std::uint64_t latest = epoch + 4294967295ull * second;
        std::uint64_t t = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
        // A file time of 0, the year 1601, becomes one second after the start of 1970.
        if (t < earliest) t = earliest;
        // Times within the last storable second stay as they are, since dropping their fraction
        // still gives 4294967295. Only from the next full second on is the time pulled back to
        // latest.
        if (t >= latest + second) t = latest;
        written.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
        written.dwHighDateTime = static_cast<DWORD>(t >> 32);
    }
    HANDLE target = CreateFileW(widen(to).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) throw run_failure("cannot set the time of " + to + ": " + last_error_text());
    // The two null arguments leave the creation and access times of the target alone.
    ok = SetFileTime(target, nullptr, nullptr, &written);
    error = ok ? "" : last_error_text();
    CloseHandle(target);
    if (!ok) throw run_failure("cannot set the time of " + to + ": " + error);
}

// A file that is already gone counts as removed; other failures throw.
void remove_file(const std::string& name) {
    if (!DeleteFileW(widen(name).c_str()) && !missing_error(GetLastError()))
        throw run_failure("cannot remove " + name + ": " + last_error_text());
}

void remove_quietly(const std::string& name) { DeleteFileW(widen(name).c_str()); }

// An existing file at to is replaced. The flags do not allow copying, so both names must be on the
// same volume.
void rename_file(const std::string& from, const std::string& to) {
    if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        throw run_failure("cannot rename " + from + " to " + to + ": " + last_error_text());
}

std::vector<std::string> directory_entries(const std::string& dir) {
    std::string pattern = dir;
    if (!pattern.empty() && !is_path_separator(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widen(pattern).c_str(), &found);
    std::vector<std::string> names;
    if (search == INVALID_HANDLE_VALUE) {
        // The root of an empty drive has no "." entry, so the search finds nothing at all. That is
        // an empty list and not a failure.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
        throw run_failure("cannot read the directory " + dir + ": " + last_error_text());
    }
    do {
        std::wstring entry = found.cFileName;
        // In a do loop continue goes to the condition, so the search still moves on to the next
        // entry.
        if (entry == L"." || entry == L"..") continue;
        names.push_back(win32::narrow(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Fails as well when something already stands at the name.
void make_directory(const std::string& name) {
    if (!CreateDirectoryW(widen(name).c_str(), nullptr))
        throw run_failure("cannot create " + name + ": " + last_error_text());
}

// Windows removes only an empty directory this way; one with entries stays, and nothing is
// reported.
void remove_directory_quietly(const std::string& name) { RemoveDirectoryW(widen(name).c_str()); }

// CreateDirectoryW checks and creates in one step, so of two processes that pick the same name
// only one succeeds. A taken name leads to another try, up to 100; other errors throw at once,
// since a new suffix would not help.
std::string make_unique_directory(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + unique_suffix();
        if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw run_failure("cannot create a directory " + path + ": " + last_error_text());
    }
    throw run_failure("cannot create a directory " + prefix + "XXXXXX: every name tried was taken");
}

// --- input_file ---

input_file::input_file(const std::string& name, const char* what) : name_(name) {
    HANDLE handle = open_handle_for_reading(name);
    if (handle == INVALID_HANDLE_VALUE) throw run_failure("cannot open " + name + ": " + last_error_text());
    entry_kind kind = kind_of_handle(handle);
    if (kind != entry_kind::regular) {
        CloseHandle(handle);
        throw run_failure(name + " is " + entry_kind_text(kind) + ", not " + what);
    }
    try {
        size_ = size_of_handle(handle, name);
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
    // From here on the descriptor owns the handle, and _close in the destructor releases both.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(handle);
        throw run_failure("cannot open " + name + ": out of descriptors");
    }
}

input_file::~input_file() {
    if (fd_ >= 0) _close(fd_);
}

std::uint64_t input_file::current_size() const { return size_of_handle(handle_of(fd_), name_); }

void input_file::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    // offset is tested first so that the subtraction cannot wrap. With a size of 10, offset 8 and
    // count 3 are refused because 3 > 2, while offset 10 with count 0 passes.
    if (offset > size_ || count > size_ - offset)
        throw run_failure("internal error: a read past the end of " + name_);
    HANDLE handle = handle_of(fd_);
    while (count > 0) {
        std::size_t n = read_some_at(handle, offset, out, count, name_);
        // The range lay within the size taken at opening, so reaching the end now means that the
        // file has shrunk.
        if (n == 0) throw run_failure(name_ + " became shorter while it was read");
        out += n;
        offset += n;
        count -= n;
    }
}

// --- new_file ---
//
// On Windows the open handle is the lock: the writer opens the temporary
// file for writing, so a later run's exclusive open of it fails while the
// writer (or a child that inherited the handle) lives, and succeeds once a
// killed writer's handles are gone.

namespace {

// The directory part of target ("" or ending in a separator) and the start
// of its temporary files' names there ("." + base name + ".").
std::pair<std::string, std::string> temporary_prefix(const std::string& target) {
    std::size_t slash = last_separator(target);
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return {dir, "." + base + "."};
}

}  // namespace

// The temporary file lies in the target's own directory, so the final rename stays on one volume.
new_file::new_file(std::string target) : target_(std::move(target)) {
    auto [dir, prefix] = temporary_prefix(target_);
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp_ = dir + prefix + unique_suffix();
        // Others may read it and remove or rename it (as we do at the end),
        // but not write it.
        handle = CreateFileW(widen(temp_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name collision is worth another suffix. With other errors the loop stops and
        // leaves the last error for the message below.
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        throw run_failure("cannot create a temporary file beside " + target_ + ": " + last_error_text());
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(handle);
        // The destructor will not run after this throw, so the file just created is deleted here.
        DeleteFileW(widen(temp_).c_str());
        throw run_failure("cannot create " + temp_ + ": out of descriptors");
    }
}

new_file::~new_file() {
    if (fd_ >= 0) _close(fd_);
    // Without a commit the partial file goes away, also when an exception unwinds. After a commit
    // temp_ no longer names our file.
    if (!committed_) DeleteFileW(widen(temp_).c_str());
}

// Seeks to the end each time, because write_at moves the file pointer of this handle too and
// write_all writes wherever it stands.
void new_file::append(const std::uint8_t* bytes, std::size_t count) {
    HANDLE handle = handle_of(fd_);
    LARGE_INTEGER end = {};
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(handle, zero, &end, FILE_END))
        throw run_failure("cannot write " + temp_ + ": " + last_error_text());
    write_all(handle, bytes, count, temp_);
}

// Overwrites bytes at a given position; a range that reaches past the end makes the file longer.
// Afterwards the file pointer is behind the written bytes.
void new_file::write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    HANDLE handle = handle_of(fd_);
    while (count > 0) {
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(offset & 0xffffffffu);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, &where))
            throw run_failure("cannot write " + temp_ + ": " + last_error_text());
        bytes += written;
        offset += written;
        count -= written;
    }
}

void new_file::close_checked() {
    int fd = fd_;
    // Cleared before the close, so that the destructor does not close the same descriptor again
    // when this throws.
    fd_ = -1;
    if (_close(fd) != 0) throw run_failure("cannot write " + temp_ + ": the file could not be closed");
}

// Puts the file in place of whatever file has the target's name. The flush comes before the
// rename, so the name never leads to data that has not been flushed. When either step fails,
// committed_ stays false and the destructor deletes the temporary file.
void new_file::commit_replacing() {
    // Renamed while still open (it is shared for deletion), so that it is
    // never an unheld temporary file that a sweep could take.
    if (!FlushFileBuffers(handle_of(fd_))) throw run_failure("cannot write " + temp_ + ": " + last_error_text());
    if (!MoveFileExW(widen(temp_).c_str(), widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING))
        throw run_failure("cannot rename " + temp_ + " to " + target_ + ": " + last_error_text());
    committed_ = true;
    // The image is in place and its data flushed: the run has succeeded, so
    // a failing close is no failure of it.
    int fd = fd_;
    fd_ = -1;
    _close(fd);
}

// Deletes temporary files that killed runs left for this target. It is noexcept, so a failed sweep
// never stops the caller.
void remove_abandoned_temporaries(const std::string& target) noexcept {
    try {
        auto [dir, prefix] = temporary_prefix(target);
        std::vector<std::string> names;
        // The length test admits a prefix plus exactly six characters: for "a.img" that is 7 + 6 =
        // 13. An empty directory part is listed as ".", while the stored names keep the empty
        // part.
        for (const std::string& name : directory_entries(dir.empty() ? "." : dir))
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                temporary_suffix(name.substr(prefix.size())))
                names.push_back(dir + name);
        for (const std::string& name : names) {
            // Only a regular file that nobody holds open is opened at all,
            // and closing it removes exactly the file that was opened.
            HANDLE handle = CreateFileW(widen(name).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            // A share mode of 0 makes the open fail while a writer still holds the file. That file
            // is skipped and the sweep goes on.
            if (handle == INVALID_HANDLE_VALUE) continue;
            if (kind_of_handle(handle) != entry_kind::regular) {
                FILE_DISPOSITION_INFO keep = {FALSE};
                SetFileInformationByHandle(handle, FileDispositionInfo, &keep, sizeof keep);
            }
            CloseHandle(handle);
        }
    } catch (...) {
        // A directory that cannot be read has nothing to sweep.
    }
}

// Commits only if the target's name is free. The close comes first, so a failure it reports stops
// the run before anything appears under that name.
void new_file::commit_new() {
    if (size_of_handle(handle_of(fd_), temp_) == 0) throw run_failure("nothing was written for " + target_);
    close_checked();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (!MoveFileExW(widen(temp_).c_str(), widen(target_).c_str(), 0)) {
        // Saved before the message strings are built, as it is needed for both the test and the
        // text.
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            throw run_failure(target_ + " already exists; " + program_name() + " does not write over files");
        throw run_failure("cannot create " + target_ + ": " + win32::error_text(error));
    }
    committed_ = true;
}

// --- the copy of a range ---

std::int64_t append_copy(const input_file& in, new_file& out, std::int64_t length) {
    HANDLE from = handle_of(in.descriptor());
    HANDLE to = handle_of(out.descriptor());
    const std::string& target = out.temp_name();
    LARGE_INTEGER end = {};
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(to, zero, &end, FILE_END))
        throw run_failure("cannot write " + target + ": " + last_error_text());
    std::vector<std::uint8_t> buffer(1 << 20);
    std::int64_t copied = 0;
    while (copied < length) {
        check_interruption();
        // With a length of 2.5 MiB the loop reads 1 MiB twice and then 512 KiB.
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, buffer.size()));
        // copied is also the position in the source, so after a short read the next one continues
        // right behind it.
        std::size_t n = read_some_at(from, static_cast<std::uint64_t>(copied), buffer.data(), want, in.name());
        if (n == 0) break;  // the file is shorter than it was
        write_all(to, buffer.data(), n, target);
        copied += static_cast<std::int64_t>(n);
    }
    return copied;
}

}  // namespace reelpack
