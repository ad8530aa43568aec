// The helpers that the Windows files of files/ share. Names are UTF-8
// inside the tools and go to the wide Win32 calls; every file is read and
// written as bytes (no text mode anywhere).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include "console/run_failure.h"
#include "files/file_status.h"
#include "os/win32_text.h"

namespace reelpack {

using win32::last_error_text;
using win32::widen;

inline bool missing_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_DIRECTORY;
}

// Opens name for its attributes only (no read access needed), following
// links unless asked not to; directories open too.
inline HANDLE open_for_status(const std::string& name, bool follow_links = true) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(widen(name).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

// The kind of what an open handle leads to.
inline entry_kind kind_of_handle(HANDLE handle) {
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

// Opens name for reading, sharing it with every other reader and writer;
// directories open too. Returns the Win32 handle, which the caller closes,
// or INVALID_HANDLE_VALUE with the reason in GetLastError() when it cannot.
inline HANDLE open_handle_for_reading(const std::string& name) {
    return CreateFileW(widen(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume's serial number and the file ID.
inline file_identity identity_of_information(const BY_HANDLE_FILE_INFORMATION& info) {
    return file_identity{info.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

inline std::uint64_t size_of_handle(HANDLE handle, const std::string& name) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) throw run_failure("cannot read " + name + ": " + last_error_text());
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Reads up to count bytes at offset; the number read (0 at the end).
inline std::size_t read_some_at(HANDLE handle, std::uint64_t offset, std::uint8_t* out, std::size_t count,
                         const std::string& name) {
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, out, chunk, &got, &where)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        throw run_failure("cannot read " + name + ": " + last_error_text());
    }
    return got;
}

inline void write_all(HANDLE handle, const std::uint8_t* data, std::size_t size, const std::string& target) {
    while (size > 0) {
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
inline std::string unique_suffix() {
    static std::atomic<unsigned> calls{0};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ GetCurrentProcessId() ^
                         (static_cast<std::uint64_t>(GetTickCount64()) << 16) ^ calls.fetch_add(1);
    std::mt19937_64 random(seed);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[random() % (sizeof letters - 1)];
    return suffix;
}
}  // namespace reelpack
