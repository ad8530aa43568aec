// A regular file opened for reading, on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_calls_posix.h"
#include "files/input_file.h"
#include "files/interruption.h"

namespace reelpack {

// Opens the file once and keeps the descriptor for the object's life. The size taken here bounds
// every later read, while current_size asks the system again. A constructor that throws never
// reaches the destructor, so each failure after the open closes the descriptor itself.
input_file::input_file(const std::string& name, const char* what) : name_(name) {
    fd_ = open_for_reading(name);
    if (fd_ < 0) throw run_failure("cannot open " + quoted(name) + ": " + errno_text());
    struct stat info;
    if (::fstat(fd_, &info) != 0) {
        int error = errno;
        ::close(fd_);
        throw run_failure("cannot read " + quoted(name) + ": " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw run_failure(quoted(name) + " is " + entry_kind_text(kind_of_mode(info.st_mode)) + ", not " + what);
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
}

input_file::~input_file() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t input_file::current_size() const {
    struct stat info;
    if (::fstat(fd_, &info) != 0) throw run_failure("cannot read " + quoted(name_) + ": " + errno_text());
    return static_cast<std::uint64_t>(info.st_size);
}

void input_file::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    // Subtracting avoids a sum that could overflow, and the first test keeps the subtraction from
    // wrapping. With a size of 100, offset 90 allows up to 10 bytes, and offset 100 allows only a
    // count of 0.
    if (offset > size_ || count > size_ - offset)
        throw run_failure("internal error: a read past the end of " + quoted(name_));
    while (count > 0) {
        // Reads at a given offset without moving the descriptor's position, and may return fewer
        // bytes than asked, hence the loop.
        ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                throw_if_interrupted();
                continue;
            }
            throw run_failure("cannot read " + quoted(name_) + ": " + errno_text());
        }
        // The range lay within the size at opening, so an early end means that the file has
        // shrunk.
        if (n == 0) throw run_failure(quoted(name_) + " became shorter while it was read");
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
}
}  // namespace reelpack
