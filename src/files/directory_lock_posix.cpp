// The working directory's lock on POSIX systems: flock on a descriptor of
// "." itself. The descriptor is close-on-exec, so the programs that the run
// starts do not hold it, and the kernel lets the lock go when the process
// ends, however it ends.
#include "files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/run_failure.h"

namespace reelpack {

directory_lock::directory_lock() {
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        throw run_failure(std::string("cannot open the working directory to lock it: ") + std::strerror(errno));
    int result;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK) throw run_failure("another reelpack run is working in this directory");
        throw run_failure(std::string("cannot lock the working directory: ") + std::strerror(error));
    }
}

directory_lock::~directory_lock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace reelpack
