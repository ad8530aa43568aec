// What stands at a name, and the directory operations, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "console/run_failure.h"
#include "files/file_calls_win32.h"
#include "files/file_status.h"
#include "files/path_names.h"

namespace reelpack {

entry_kind entry_at(const std::string& name) {
    DWORD attributes = GetFileAttributesW(widen(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A device name (NUL, CON) has no attributes but is there.
        HANDLE handle = open_for_status(name, false);
        if (handle == INVALID_HANDLE_VALUE) return entry_kind::none;
        entry_kind kind = kind_of_handle(handle);
        CloseHandle(handle);
        return kind;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return entry_kind::symbolic_link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return entry_kind::directory;
    return entry_kind::regular;
}

bool has_other_links(const std::string& name) {
    const entry_kind kind = entry_at(name);
    if (kind == entry_kind::symbolic_link) return true;
    if (kind != entry_kind::regular) return false;
    HANDLE handle = open_for_status(name, false);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return ok && info.nNumberOfLinks > 1;
}

entry_kind target_kind(const std::string& name) {
    HANDLE handle = open_for_status(name);
    if (handle == INVALID_HANDLE_VALUE) return entry_kind::none;
    entry_kind kind = kind_of_handle(handle);
    CloseHandle(handle);
    return kind;
}

std::optional<std::uint64_t> size_at(const std::string& name) {
    HANDLE handle = open_for_status(name);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(handle, &size);
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::string fifo_kind_text() { return "a pipe"; }

read_probe probe_for_reading(const std::string& name) {
    read_probe probe;
    HANDLE handle = open_handle_for_reading(name);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (missing_error(error)) {
            probe.outcome = entry_at(name) == entry_kind::symbolic_link ? read_probe::result::dangling_link
                                                                         : read_probe::result::missing;
            return probe;
        }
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

std::optional<file_version> version_of(const std::string& name) {
    HANDLE handle = open_for_status(name);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    file_version version;
    version.identity = identity_of_information(info);
    version.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    version.written = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                                info.ftLastWriteTime.dwLowDateTime);
    return version;
}

void copy_modification_time(const std::string& from, const std::string& to) {
    HANDLE source = open_for_status(from);
    if (source == INVALID_HANDLE_VALUE) throw run_failure("cannot read the time of " + from + ": " + last_error_text());
    FILETIME written;
    BOOL ok = GetFileTime(source, nullptr, nullptr, &written);
    std::string error = ok ? "" : last_error_text();
    CloseHandle(source);
    if (!ok) throw run_failure("cannot read the time of " + from + ": " + error);
    // FILETIME counts 100 ns since 1601; whole seconds since 1970 are
    // clamped as on every platform.
    constexpr std::int64_t ticks_per_second = 10000000, ticks_before_1970 = 116444736000000000LL;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    const std::int64_t since_1970 = ticks - ticks_before_1970;
    const std::int64_t seconds = since_1970 / ticks_per_second - (since_1970 % ticks_per_second < 0 ? 1 : 0);
    if (storable_time_seconds(seconds) != seconds) {
        const auto clamped = static_cast<std::uint64_t>(storable_time_seconds(seconds) * ticks_per_second + ticks_before_1970);
        written.dwLowDateTime = static_cast<DWORD>(clamped & 0xffffffffu);
        written.dwHighDateTime = static_cast<DWORD>(clamped >> 32);
    }
    HANDLE target = CreateFileW(widen(to).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) throw run_failure("cannot set the time of " + to + ": " + last_error_text());
    ok = SetFileTime(target, nullptr, nullptr, &written);
    error = ok ? "" : last_error_text();
    CloseHandle(target);
    if (!ok) throw run_failure("cannot set the time of " + to + ": " + error);
}

void remove_file(const std::string& name) {
    if (!DeleteFileW(widen(name).c_str()) && !missing_error(GetLastError()))
        throw run_failure("cannot remove " + name + ": " + last_error_text());
}

void remove_quietly(const std::string& name) { DeleteFileW(widen(name).c_str()); }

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
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
        throw run_failure("cannot read the directory " + dir + ": " + last_error_text());
    }
    do {
        std::wstring entry = found.cFileName;
        if (entry == L"." || entry == L"..") continue;
        names.push_back(win32::narrow(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void make_directory(const std::string& name) {
    if (!CreateDirectoryW(widen(name).c_str(), nullptr))
        throw run_failure("cannot create " + name + ": " + last_error_text());
}

void remove_directory_quietly(const std::string& name) { RemoveDirectoryW(widen(name).c_str()); }

std::string make_unique_directory(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + unique_suffix();
        if (CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw run_failure("cannot create a directory " + path + ": " + last_error_text());
    }
    throw run_failure("cannot create a directory " + prefix + "XXXXXX: every name tried was taken");
}
}  // namespace reelpack
