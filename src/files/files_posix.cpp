// The file operations on POSIX systems. Every POSIX file call of the tools
// is here.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "files/copy_range.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/interruption.h"
#include "files/new_file.h"
#include "files/path_names.h"

namespace reelpack {

namespace {

// Looks up names, reads regular files through input_file and writes outputs through new_file, all
// on POSIX descriptors. An output grows under a temporary name in the directory of its target,
// filled by append, write_at or append_copy, and one of the two commits then closes it and gives
// it its final name. If no commit succeeds, the destructor removes the temporary file. A lock on
// that file marks it as in use, and remove_abandoned_temporaries relies on the lock to tell the
// leftovers of killed runs from files still being written.
std::string errno_text() { return std::strerror(errno); }

// The link case can match just for a mode from lstat, because stat and fstat describe what a link
// leads to. Character and block devices share one kind.
entry_kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return entry_kind::regular;
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISFIFO(mode)) return entry_kind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return entry_kind::device;
    if (S_ISSOCK(mode)) return entry_kind::socket;
    if (S_ISLNK(mode)) return entry_kind::symbolic_link;
    return entry_kind::other;
}

// Opens name for reading without blocking on a FIFO or taking a terminal.
int open_for_reading(const std::string& name) {
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the caller can then
    // reject it by its mode. Reads of regular files are not changed by the flag.
    return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// write may take fewer bytes than it was given, so the loop moves on by what was taken: of 10
// bytes with 4 written, the next call gets the last 6. A signal that stops a write before any byte
// leads to check_interruption and then to the same write again.
void write_all(int fd, const std::uint8_t* data, std::size_t size, const std::string& target) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                check_interruption();
                continue;
            }
            throw run_failure("cannot write " + quoted(target) + ": " + errno_text());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

// --- how names are written ---

bool is_path_separator(char c) { return c == '/'; }

std::size_t first_separator(const std::string& name, std::size_t from) { return name.find('/', from); }

std::size_t last_separator(const std::string& name) { return name.rfind('/'); }

bool is_absolute_name(const std::string& name) { return !name.empty() && name[0] == '/'; }

// --- what stands at a name ---

entry_kind entry_at(const std::string& name) {
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0) return entry_kind::none;
    return kind_of_mode(info.st_mode);
}

entry_kind target_kind(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return entry_kind::none;
    return kind_of_mode(info.st_mode);
}

std::optional<std::uint64_t> size_at(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// The texts carry their own article because they are put into sentences such as "x is a directory,
// not ...". Kinds without a case of their own share the default text.
std::string entry_kind_text(entry_kind kind) {
    switch (kind) {
        case entry_kind::directory: return "a directory";
        case entry_kind::fifo: return "a FIFO";
        case entry_kind::device: return "a device";
        case entry_kind::socket: return "a socket";
        case entry_kind::symbolic_link: return "a symbolic link";
        default: return "not a regular file";
    }
}

read_probe probe_for_reading(const std::string& name) {
    read_probe probe;
    int fd = open_for_reading(name);
    if (fd < 0) {
        // Each later call may set errno anew, and the text for an unreadable file must describe
        // the failed open.
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            // Both a missing name and a link without a target make open fail in the same way;
            // lstat tells them apart.
            probe.outcome = entry_at(name) == entry_kind::symbolic_link ? read_probe::result::dangling_link
                                                                         : read_probe::result::missing;
            return probe;
        }
        struct stat info;
        if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            probe.outcome = read_probe::result::not_regular;
            probe.kind = kind_of_mode(info.st_mode);
            return probe;
        }
        probe.outcome = read_probe::result::unreadable;
        probe.error = std::strerror(error);
        return probe;
    }
    struct stat info;
    // Asks about the open descriptor, not the name, so the answer holds for the file that was
    // opened even if the name is replaced meanwhile.
    int stat_result = ::fstat(fd, &info);
    int error = errno;
    ::close(fd);
    if (stat_result != 0) {
        probe.outcome = read_probe::result::unreadable;
        probe.error = std::strerror(error);
    } else if (!S_ISREG(info.st_mode)) {
        probe.outcome = read_probe::result::not_regular;
        probe.kind = kind_of_mode(info.st_mode);
    } else {
        probe.outcome = read_probe::result::regular;
        probe.kind = entry_kind::regular;
    }
    return probe;
}

// Two names that lead to the same file, by hard or symbolic links, give equal identities.
std::optional<file_identity> identity_of(const std::string& name) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::uint64_t> free_space(const std::string& dir) {
    struct statvfs info;
    if (::statvfs(dir.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. Both are widened first, so that the product cannot wrap in a narrower
    // type.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

void copy_modification_time(const std::string& from, const std::string& to) {
    struct stat info;
    if (::stat(from.c_str(), &info) != 0) throw run_failure("cannot read the time of " + quoted(from) + ": " + errno_text());
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = info.st_mtim;
    // gzip stores whole seconds from 1 to 2^32 - 1 and fails on others.
    constexpr std::int64_t latest = 4294967295;
    // A second of 0 or less becomes 1, and 4294967296 becomes 4294967295 on the next line; both
    // lose their nanoseconds. A time within the range passes unchanged.
    if (times[1].tv_sec < 1) times[1] = {1, 0};
    if (static_cast<std::int64_t>(times[1].tv_sec) > latest) times[1] = {static_cast<time_t>(latest), 0};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
        throw run_failure("cannot set the time of " + quoted(to) + ": " + errno_text());
}

void remove_file(const std::string& name) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
        throw run_failure("cannot remove " + quoted(name) + ": " + errno_text());
}

void remove_quietly(const std::string& name) { ::unlink(name.c_str()); }

void rename_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw run_failure("cannot rename " + quoted(from) + " to " + quoted(to) + ": " + errno_text());
}

std::vector<std::string> directory_entries(const std::string& dir) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) throw run_failure("cannot read the directory " + quoted(dir) + ": " + errno_text());
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(handle);
    return names;
}

void make_directory(const std::string& name) {
    // The umask of the process takes its bits away from 0777.
    if (::mkdir(name.c_str(), 0777) != 0) throw run_failure("cannot create " + quoted(name) + ": " + errno_text());
}

void remove_directory_quietly(const std::string& name) { ::rmdir(name.c_str()); }

std::string make_unique_directory(const std::string& prefix) {
    std::string path = prefix + "XXXXXX";
    if (!::mkdtemp(path.data())) throw run_failure("cannot create a directory " + quoted(path) + ": " + errno_text());
    return path;
}

// --- input_file ---

input_file::input_file(const std::string& name, const char* what) : name_(name) {
    // The file must be regular, since the size and the reads at an offset depend on it. A
    // constructor that throws gets no destructor call, so the failures after the open close fd_
    // themselves.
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
    // The size at opening stays the limit for read_at; current_size asks again and can show that
    // the file has changed since.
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
    // The order of the tests matters: once offset is known to be within size_, the subtraction
    // cannot wrap, while offset + count could. With size 100, offset 90 and count 20, 20 is more
    // than the 10 left and the read is refused.
    if (offset > size_ || count > size_ - offset)
        throw run_failure("internal error: a read past the end of " + quoted(name_));
    while (count > 0) {
        // pread leaves the position of the descriptor alone, so these reads do not disturb
        // append_copy, which reads from that position.
        ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                check_interruption();
                continue;
            }
            throw run_failure("cannot read " + quoted(name_) + ": " + errno_text());
        }
        // The range was within the size at opening, so an early end means that the file has
        // shrunk.
        if (n == 0) throw run_failure(quoted(name_) + " became shorter while it was read");
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
}

// --- new_file ---

namespace {

// The directory part of target ("" or ending in '/') and the start of its
// temporary files' names there ("." + base name + ".").
std::pair<std::string, std::string> temporary_prefix(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return {dir, "." + base + "."};
}

}  // namespace

new_file::new_file(std::string target) : target_(std::move(target)) {
    auto [dir, prefix] = temporary_prefix(target_);
    // Another run's sweep may remove the file between its creation and its
    // lock, since it was not locked yet. Once locked, the name must still
    // lead to this file; when it does not, a new one is made.
    for (int attempt = 0;; ++attempt) {
        // Set anew on each attempt, because mkostemp writes the chosen name over the six X.
        temp_ = dir + prefix + "XXXXXX";
        fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) throw run_failure("cannot create a temporary file beside " + quoted(target_) + ": " + errno_text());
        // The lock tells a later run that this file is being written. A file
        // system without locks still gets its image; only the sweep of files
        // that a killed run left cannot tell them apart there, and removes
        // nothing that it cannot lock.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat opened, named;
        // Equal device and inode numbers show that the name still leads to the locked file.
        // Attempts 0 to 99 need that match; attempt 100 is accepted without it, so the loop ends.
        if (attempt >= 100 || (::fstat(fd_, &opened) == 0 && ::lstat(temp_.c_str(), &named) == 0 &&
                               opened.st_dev == named.st_dev && opened.st_ino == named.st_ino))
            break;
        ::close(fd_);
    }
    // mkstemp makes the file private; the output gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // A mask of 022 gives mode 0644. The mask can be read just by setting it, hence the two umask
    // calls. On failure the file is closed and removed here, as the destructor will not run.
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
        int error = errno;
        ::close(fd_);
        ::unlink(temp_.c_str());
        throw run_failure("cannot set the mode of " + quoted(temp_) + ": " + std::strerror(error));
    }
}

new_file::~new_file() {
    if (fd_ >= 0) ::close(fd_);
    // After a commit the temporary name is no longer this object's concern, so committed_ must be
    // set as soon as the target has its name.
    if (!committed_) ::unlink(temp_.c_str());
}

void new_file::append(const std::uint8_t* bytes, std::size_t count) { write_all(fd_, bytes, count, temp_); }

// pwrite does not move the position of the descriptor, so bytes that were written earlier can be
// filled in and a later append still goes on at its old place.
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
    // Cleared before the close, so that the destructor does not close the same number again, even
    // when this close fails. Some file systems report a failed write no earlier than at close,
    // which is why the result is checked.
    fd_ = -1;
    if (::close(fd) != 0) throw run_failure("cannot write " + quoted(temp_) + ": " + errno_text());
}

void new_file::commit_replacing() {
    // A second descriptor of the same open file keeps the lock through the
    // checked close, until the file has its final name.
    int lock = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    // An flock lock belongs to the open file and lasts until its last descriptor is closed. The
    // second descriptor therefore has to be closed on both ways out. If none could be made, lock
    // is negative and the commit goes on without it.
    try {
        close_checked();
        // rename replaces an existing target in one step, so a reader finds either the old file or
        // the complete new one.
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw run_failure("cannot rename " + quoted(temp_) + " to " + quoted(target_) + ": " + errno_text());
    } catch (...) {
        if (lock >= 0) ::close(lock);
        throw;
    }
    committed_ = true;
    if (lock >= 0) ::close(lock);
}

// Cleans up in two passes: it first collects the matching names and closes the directory, then
// tries to lock and remove each file. For "out/a.gz" it looks in "out/" for names made of ".a.gz."
// and six more characters that temporary_suffix accepts. Whatever cannot be listed, opened or
// locked is left in place without an error.
void remove_abandoned_temporaries(const std::string& target) noexcept {
    auto [dir, prefix] = temporary_prefix(target);
    DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!handle) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(handle)) {
        std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            temporary_suffix(name.substr(prefix.size())))
            names.push_back(dir + name);
    }
    ::closedir(handle);
    for (const std::string& name : names) {
        // O_NOFOLLOW refuses a symbolic link at the name, and O_NONBLOCK keeps a FIFO from holding
        // up the sweep before its mode is checked.
        int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat opened, named;
        // Only a regular file that no writer holds, and that still stands
        // at the name, is removed.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(name.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(name.c_str());
        ::close(fd);
    }
}

// Gives the file its name just when the target is free, unlike commit_replacing. The size is
// checked before close_checked, since the descriptor is gone after it.
void new_file::commit_new() {
    auto already_there = [this] {
        return quoted(target_) + " already exists; " + program_name() + " does not write over files";
    };
    struct stat info;
    if (::fstat(fd_, &info) != 0) throw run_failure("cannot read " + quoted(temp_) + ": " + errno_text());
    if (info.st_size == 0) throw run_failure("nothing was written for " + quoted(target_));
    close_checked();
    // link fails with EEXIST when the name is taken, so the test and the creation are one step.
    // rename would replace the other file.
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) throw run_failure(already_there());
        // Some file systems have no hard links; there a rename is the next
        // best thing, after a last look that the name is free.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
            throw run_failure("cannot create " + quoted(target_) + ": " + errno_text());
        if (entry_exists(target_)) throw run_failure(already_there());
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw run_failure("cannot create " + quoted(target_) + ": " + errno_text());
        // The rename has already taken the temporary name away, so there is nothing left to
        // unlink.
        committed_ = true;
        return;
    }
    // Both names now lead to the same file, and dropping the temporary one leaves the target
    // whole.
    committed_ = true;
    ::unlink(temp_.c_str());
}

// --- the copy of a range ---

std::int64_t append_copy(const input_file& in, new_file& out, std::int64_t length) {
    const int from = in.descriptor();
    const int to = out.descriptor();
    const std::string& target = out.temp_name();
    std::int64_t copied = 0;
    bool kernel_copy = true;
    while (kernel_copy && copied < length) {
        check_interruption();
        // Pieces of at most 1 GiB let check_interruption run in between: 2.5 GiB takes at least
        // three calls.
        std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, 1 << 30));
        // The null offsets make the call use and advance both descriptors' own positions. The
        // buffered loop can therefore take over where the kernel copy stopped, with copied carried
        // along.
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, chunk, 0);
        if (n > 0) {
            copied += n;
        } else if (n == 0) {
            return copied;  // the file is shorter than it was
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                   errno == EPERM || errno == ETXTBSY) {
            kernel_copy = false;  // nothing was copied by the failed call
        } else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            // These errors concern the output, so the message names the target alone; for the rest
            // it is not clear which side failed, and both are named.
            throw run_failure("cannot write " + quoted(target) + ": " + errno_text());
        } else {
            throw run_failure("cannot copy " + quoted(in.name()) + " into " + quoted(target) + ": " + errno_text());
        }
    }
    std::vector<std::uint8_t> buffer(128 * 1024);
    while (copied < length) {
        check_interruption();
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw run_failure("cannot read " + quoted(in.name()) + ": " + errno_text());
        }
        // The end of the input before length is not an error here; the shorter count reports it.
        if (n == 0) break;
        write_all(to, buffer.data(), static_cast<std::size_t>(n), target);
        copied += n;
    }
    return copied;
}

}  // namespace reelpack
