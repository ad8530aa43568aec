/*
 * Writes an output under a temporary name and gives it the real name in one step at the end. The
 * constructor opens the temporary file, the caller writes through fd(), and commit() publishes it.
 * Until committed_ is set, the destructor removes the temporary file, so an exception on the way
 * leaves nothing behind.
 */
#include "inspect/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "run/messages.h"

namespace reelinspect {

using reelpack::run_failure;

namespace {

std::string errno_text() { return std::strerror(errno); }

std::string already_there(const std::string& name) {
    return name + " already exists; reelinspect does not write over files";
}

}  // namespace

bool entry_exists(const std::string& name) {
    // A dangling symbolic link counts as an entry here, as lstat looks at the link itself.
    struct stat info;
    return ::lstat(name.c_str(), &info) == 0;
}

new_file::new_file(std::string target) : target_(std::move(target)) {
    // For "out/a.png" the temporary name is "out/.a.png.XXXXXX". It must share the target's
    // directory because a hard link cannot cross file systems.
    std::size_t slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    temp_ = dir + "." + base + ".XXXXXX";
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) throw run_failure("cannot create a temporary file beside " + target_ + ": " + errno_text());
    // mkstemp makes the file private; the output gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
        // errno is saved first, as close and unlink may overwrite it.
        int error = errno;
        ::close(fd_);
        ::unlink(temp_.c_str());
        throw run_failure("cannot set the mode of " + temp_ + ": " + std::strerror(error));
    }
}

new_file::~new_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void new_file::commit() {
    struct stat info;
    if (::fstat(fd_, &info) != 0) throw run_failure("cannot read " + temp_ + ": " + errno_text());
    if (info.st_size == 0) throw run_failure("nothing was written for " + target_);
    int fd = fd_;
    // Cleared before the close, so that the destructor does not close the descriptor a second time
    // if close fails.
    fd_ = -1;
    if (::close(fd) != 0) throw run_failure("cannot write " + temp_ + ": " + errno_text());
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) throw run_failure(already_there(target_));
        // Some file systems have no hard links; there a rename is the next
        // best thing, after a last look that the name is free.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
            throw run_failure("cannot create " + target_ + ": " + errno_text());
        if (entry_exists(target_)) throw run_failure(already_there(target_));
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw run_failure("cannot create " + target_ + ": " + errno_text());
        // The rename used up the temporary name, so there is nothing left to unlink.
        committed_ = true;
        return;
    }
    committed_ = true;
    ::unlink(temp_.c_str());
}

}  // namespace reelinspect
