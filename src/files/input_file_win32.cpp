// A regular file opened for reading, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "console/run_failure.h"
#include "files/file_calls_win32.h"
#include "files/input_file.h"

namespace reelpack {

// Opens and checks a Win32 handle, then wraps it in a C runtime descriptor, which owns it from
// there on. Until that handover each failure closes the handle here, since the destructor does not
// run for a constructor that throws. Later calls get the handle back through handle_of.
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
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(handle);
        throw run_failure("cannot open " + name + ": out of descriptors");
    }
}

input_file::~input_file() {
    // Also closes the handle underneath, so CloseHandle must not be called as well.
    if (fd_ >= 0) _close(fd_);
}

std::uint64_t input_file::current_size() const { return size_of_handle(handle_of(fd_), name_); }

void input_file::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    // Checked without adding offset and count, whose sum could overflow.
    if (offset > size_ || count > size_ - offset)
        throw run_failure("internal error: a read past the end of " + name_);
    HANDLE handle = handle_of(fd_);
    while (count > 0) {
        // Returns at most 1 GiB a call, so a read of 3 GiB takes at least three rounds.
        std::size_t n = read_some_at(handle, offset, out, count, name_);
        if (n == 0) throw run_failure(name_ + " became shorter while it was read");
        out += n;
        offset += n;
        count -= n;
    }
}
}  // namespace reelpack
