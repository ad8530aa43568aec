// The helpers that the POSIX files of files/ share.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/interruption.h"

namespace reelpack {

// Turns raw POSIX results into what the tools report: errno into text, a stat mode into an
// entry_kind, and a write into all of its bytes or a run_failure. errno_text reads errno when it
// is called, so a call made in between can change the reason it gives.
inline std::string errno_text() { return std::strerror(errno); }

inline entry_kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return entry_kind::regular;
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISFIFO(mode)) return entry_kind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return entry_kind::device;
    if (S_ISSOCK(mode)) return entry_kind::socket;
    if (S_ISLNK(mode)) return entry_kind::symbolic_link;
    return entry_kind::other;
}

// Opens name for reading without blocking on a FIFO or taking a terminal.
inline int open_for_reading(const std::string& name) {
    return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// One write may take fewer bytes than it was given: of 10 bytes it may take 4, and the next round
// offers the remaining 6. A size of 0 writes nothing.
inline void write_all(int fd, const std::uint8_t* data, std::size_t size, const std::string& target) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal came before any byte was taken, so data and size still hold and the same
            // write is repeated, unless throw_if_interrupted ends the run.
            if (errno == EINTR) {
                throw_if_interrupted();
                continue;
            }
            throw run_failure("cannot write " + quoted(target) + ": " + errno_text());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}
}  // namespace reelpack
