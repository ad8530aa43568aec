// What stands at a name, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "console/run_failure.h"
#include "files/file_calls_win32.h"
#include "files/file_status.h"
#include "files/path_names.h"

namespace reelpack {

// Answers from attributes, or from handles opened for attributes only, so that a file which may
// not be read can still be classified, measured and identified. probe_for_reading is the
// exception: it asks for read access, since that is its question, and falls back on the other
// lookups to explain a refusal. Each handle is closed before its result is used, so no early
// return leaks one.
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
    // Tested before the directory bit, because a link to a directory carries both. Any reparse
    // point counts as a symbolic link here.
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
    // The count includes name itself, so 1 means that there is no other link and 2 that there is
    // one more.
    return ok && info.nNumberOfLinks > 1;
}

// The handle is opened with links followed, so it stands for the target; a link to nothing fails
// to open and gives none.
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
        // Kept at once, because entry_at and target_kind make calls of their own that can replace
        // the last error.
        DWORD error = GetLastError();
        if (missing_error(error)) {
            // The open follows links, so a missing target looks like a missing name; entry_at
            // looks at the entry itself and tells them apart.
            probe.outcome = entry_at(name) == entry_kind::symbolic_link ? read_probe::result::dangling_link
                                                                         : read_probe::result::missing;
            return probe;
        }
        // Needs no read access, so it can find the kind where the open was refused. When it finds
        // none, the first error is reported instead.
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
    // A successful open does not prove a regular file: open_handle_for_reading opens directories
    // too.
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
    // The size comes in two 32-bit halves: a high half of 1 and a low half of 5 make 4294967301.
    version.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The two halves of the FILETIME, joined the same way: a count of 100-nanosecond steps, not
    // the nanoseconds that the POSIX side stores, so only versions from the same system compare.
    version.written = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                                info.ftLastWriteTime.dwLowDateTime);
    return version;
}

}  // namespace reelpack
