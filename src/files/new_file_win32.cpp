// A new file under a temporary name plus rename, and the sweep of the
// temporary files that a killed writer left, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "console/run_failure.h"
#include "files/file_calls_win32.h"
#include "files/file_status.h"
#include "files/identity_suffix.h"
#include "files/new_file.h"

namespace reelpack {

// --- new_file ---
//
// On Windows the open handle is the lock: the writer opens the temporary
// file for writing, so a later run's exclusive open of it fails while the
// writer (or a child that inherited the handle) lives, and succeeds once a
// killed writer's handles are gone.

new_file::new_file(std::string target) : target_(std::move(target)) {
    auto [dir, prefix] = temporary_prefix(target_);
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp_ = dir + prefix + unique_suffix();
        // Others may read it and remove or rename it (as we do at the end),
        // but not write it.
        handle = CreateFileW(widen(temp_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        throw run_failure("cannot create a temporary file beside " + target_ + ": " + last_error_text());
    // Now that it is held, the file takes the name made from its file ID,
    // which a later sweep checks; the move never replaces anything. A
    // writer killed between the creation and the move leaves a file that a
    // later run names but does not remove; a move that is refused keeps the
    // first name.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) {
        std::string name = dir + prefix + identity_suffix(identity_of_information(info));
        if (MoveFileExW(widen(temp_).c_str(), widen(name).c_str(), 0)) temp_ = name;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(handle);
        DeleteFileW(widen(temp_).c_str());
        throw run_failure("cannot create " + temp_ + ": out of descriptors");
    }
}

new_file::~new_file() {
    if (fd_ >= 0) _close(fd_);
    if (!committed_) DeleteFileW(widen(temp_).c_str());
}

void new_file::append(const std::uint8_t* bytes, std::size_t count) {
    HANDLE handle = handle_of(fd_);
    LARGE_INTEGER end = {};
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(handle, zero, &end, FILE_END))
        throw run_failure("cannot write " + temp_ + ": " + last_error_text());
    write_all(handle, bytes, count, temp_);
}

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
    fd_ = -1;
    if (_close(fd) != 0) throw run_failure("cannot write " + temp_ + ": the file could not be closed");
}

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

// Removes the temporary file at name when it is proven abandoned (see
// remove_abandoned_temporaries); true when it is gone, also when it was gone
// before.
bool remove_if_abandoned(const std::string& name, const std::string& suffix, start_check plausible_start) {
    // Opened only when nobody holds it open (no sharing at all), and not
    // through a link; a writer, living or not, that still has it open keeps
    // it. Closing the handle with the delete mark set removes exactly the
    // file that was looked at.
    HANDLE handle = CreateFileW(widen(name).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return missing_error(GetLastError());
    bool removed = false;
    BY_HANDLE_FILE_INFORMATION info;
    if (kind_of_handle(handle) == entry_kind::regular && GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        identity_suffix(identity_of_information(info)) == suffix) {
        std::uint8_t start[temporary_start_size];
        std::size_t count = 0;
        bool read = true;
        try {
            while (count < sizeof start) {
                std::size_t n = read_some_at(handle, count, start + count, sizeof start - count, name);
                if (n == 0) break;
                count += n;
            }
        } catch (const run_failure&) {
            read = false;
        }
        if (read && plausible_start(start, count)) {
            FILE_DISPOSITION_INFO remove = {TRUE};
            removed = SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove) != 0;
        }
    }
    CloseHandle(handle);
    return removed;
}

void new_file::commit_new() {
    if (size_of_handle(handle_of(fd_), temp_) == 0) throw run_failure("nothing was written for " + target_);
    close_checked();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (!MoveFileExW(widen(temp_).c_str(), widen(target_).c_str(), 0)) {
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            throw run_failure(target_ + " already exists; " + program_name() + " does not write over files");
        throw run_failure("cannot create " + target_ + ": " + win32::error_text(error));
    }
    committed_ = true;
}

}  // namespace reelpack
