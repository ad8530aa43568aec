/*
 * Opens a regular file, fixes its size at that moment and serves reads by absolute offset within
 * that size. Failures leave as run_failure with the file's name in the text. Reads use pread, so
 * they share no file position.
 */
#include "inspect/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/frame_file.h"
#include "run/interrupt.h"
#include "run/messages.h"

namespace reelinspect {

using reelpack::run_failure;

image_file::image_file(const std::string& name) : name_(name) {
    fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw run_failure("cannot open " + name + ": " + std::strerror(errno));
    struct stat info;
    if (::fstat(fd_, &info) != 0) {
        // Closing may change errno, so it is saved first. The destructor does not run when a
        // constructor throws, so each failure after the open closes the descriptor itself.
        int error = errno;
        ::close(fd_);
        throw run_failure("cannot read " + name + ": " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw run_failure(name + " is " + reelpack::file_kind_text(info.st_mode) + ", not an image file");
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
}

image_file::~image_file() {
    if (fd_ >= 0) ::close(fd_);
}

void image_file::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    // Subtracting after the first test cannot wrap, whereas offset + count could.
    if (offset > size_ || count > size_ - offset)
        throw run_failure("internal error: a read past the end of " + name_);
    while (count > 0) {
        ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                reelpack::throw_if_interrupted();
                continue;
            }
            throw run_failure("cannot read " + name_ + ": " + std::strerror(errno));
        }
        // End of file inside the checked range would otherwise repeat this loop forever.
        if (n == 0) throw run_failure(name_ + " became shorter while it was read");
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
}

}  // namespace reelinspect
