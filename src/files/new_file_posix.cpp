// A new file under a temporary name plus rename, and the sweep of the
// temporary files that a killed writer left, on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_calls_posix.h"
#include "files/file_status.h"
#include "files/identity_suffix.h"
#include "files/new_file.h"

namespace reelpack {

namespace {

// Locks the file open at fd for its writer, as long as fd is open.
void lock_for_writing(int fd) {
    // A file system without locks still gets its file; only the sweep
    // cannot tell it from an abandoned one there, and removes nothing that
    // it cannot lock.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// The temporary name that the file open at fd takes: prefix and the ending
// made from its index.
std::string identity_name(int fd, const std::string& prefix) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return "";
    return prefix + identity_suffix(file_identity{static_cast<std::uint64_t>(info.st_dev),
                                                  static_cast<std::uint64_t>(info.st_ino)});
}

}  // namespace

new_file::new_file(std::string target) : target_(std::move(target)) {
    auto [dir, prefix] = temporary_prefix(target_);
    // Where the file system allows it, the file is made without a name,
    // locked, and only then linked in under its name: there is no moment at
    // which a killed writer leaves a file that a later sweep cannot prove
    // its own. The link never replaces anything.
    fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        lock_for_writing(fd_);
        temp_ = identity_name(fd_, dir + prefix);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (temp_.empty() || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Elsewhere (no O_TMPFILE, no /proc) the file is made under a unique
    // name, locked, and then renamed, again without replacing anything. A
    // writer killed between the two leaves a file that a later run names
    // but does not remove; one whose rename is refused keeps its first name.
    if (fd_ < 0) {
        temp_ = dir + prefix + "XXXXXX";
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) throw run_failure("cannot create a temporary file beside " + quoted(target_) + ": " + errno_text());
        lock_for_writing(fd_);
        std::string name = identity_name(fd_, dir + prefix);
        if (!name.empty() && name != temp_) {
            if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
                temp_ = name;
            } else if ((errno == EINVAL || errno == ENOSYS) && ::link(temp_.c_str(), name.c_str()) == 0) {
                ::unlink(temp_.c_str());
                temp_ = name;
            }
        }
    }
    // The file was made private; the output gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
        int error = errno;
        ::close(fd_);
        ::unlink(temp_.c_str());
        throw run_failure("cannot set the mode of " + quoted(temp_) + ": " + std::strerror(error));
    }
}

new_file::~new_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void new_file::append(const std::uint8_t* bytes, std::size_t count) { write_all(fd_, bytes, count, temp_); }

void new_file::write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw run_failure("cannot write " + quoted(temp_) + ": " + errno_text());
        }
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
}

void new_file::close_checked() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw run_failure("cannot write " + quoted(temp_) + ": " + errno_text());
}

void new_file::commit_replacing() {
    // A second descriptor of the same open file keeps the lock through the
    // checked close, until the file has its final name.
    int lock = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    try {
        close_checked();
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw run_failure("cannot rename " + quoted(temp_) + " to " + quoted(target_) + ": " + errno_text());
    } catch (...) {
        if (lock >= 0) ::close(lock);
        throw;
    }
    committed_ = true;
    if (lock >= 0) ::close(lock);
}

// Removes the temporary file at name when it is proven abandoned (see
// remove_abandoned_temporaries); true when it is gone, also when it was gone
// before.
bool remove_if_abandoned(const std::string& name, const std::string& suffix, start_check plausible_start) {
    struct stat named;
    if (::lstat(name.c_str(), &named) != 0) return errno == ENOENT;
    // Nothing but a regular file is opened: opening a device may act on it.
    if (!S_ISREG(named.st_mode)) return false;
    if (suffix != identity_suffix(file_identity{static_cast<std::uint64_t>(named.st_dev),
                                                static_cast<std::uint64_t>(named.st_ino)}))
        return false;
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened;
    std::uint8_t start[temporary_start_size];
    ssize_t count = -1;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        while ((count = ::pread(fd, start, sizeof start, 0)) < 0 && errno == EINTR) {
        }
    }
    // Still the same file at the name, now that it is locked: the one that
    // was looked at is the one removed.
    if (count >= 0 && plausible_start(start, static_cast<std::size_t>(count)) &&
        ::lstat(name.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        removed = ::unlink(name.c_str()) == 0;
    ::close(fd);
    return removed;
}

void new_file::commit_new() {
    auto already_there = [this] {
        return quoted(target_) + " already exists; " + program_name() + " does not write over files";
    };
    struct stat info;
    if (::fstat(fd_, &info) != 0) throw run_failure("cannot read " + quoted(temp_) + ": " + errno_text());
    if (info.st_size == 0) throw run_failure("nothing was written for " + quoted(target_));
    close_checked();
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) throw run_failure(already_there());
        // Some file systems have no hard links; there a rename is the next
        // best thing, after a last look that the name is free.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
            throw run_failure("cannot create " + quoted(target_) + ": " + errno_text());
        if (entry_exists(target_)) throw run_failure(already_there());
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw run_failure("cannot create " + quoted(target_) + ": " + errno_text());
        committed_ = true;
        return;
    }
    committed_ = true;
    ::unlink(temp_.c_str());
}

}  // namespace reelpack
