// A file's modification time, brought into what gzip stores, on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include "console/messages.h"
#include "files/file_calls_posix.h"
#include "files/modification_time.h"

namespace reelpack {

void copy_modification_time(const std::string& from, const std::string& to) {
    struct stat info;
    if (::stat(from.c_str(), &info) != 0) throw run_failure("cannot read the time of " + quoted(from) + ": " + errno_text());
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT makes utimensat leave the access time of the target alone, and tv_sec beside it
    // is ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = info.st_mtim;
    const std::int64_t seconds = storable_time_seconds(info.st_mtim.tv_sec);
    // A time already in range keeps its nanoseconds; only a clamped one is replaced, with none.
    // For example, -5 s becomes exactly 1 s.
    if (seconds != info.st_mtim.tv_sec) times[1] = {static_cast<time_t>(seconds), 0};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
        throw run_failure("cannot set the time of " + quoted(to) + ": " + errno_text());
}

void set_modification_time(const std::string& name, std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t rest = milliseconds % 1000;
    // Division truncates towards zero, but tv_nsec must lie in 0 to 999999999, so a negative rest
    // borrows a second: -1 ms first gives 0 s and -1 ms, then -1 s and 999 ms.
    if (rest < 0) rest += 1000, --seconds;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(rest * 1000000);
    if (::utimensat(AT_FDCWD, name.c_str(), times, 0) != 0)
        throw run_failure("cannot set the time of " + quoted(name) + ": " + errno_text());
}

}  // namespace reelpack
