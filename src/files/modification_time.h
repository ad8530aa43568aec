// A file's modification time, given to another file as gzip can store it.
#pragma once

#include <cstdint>
#include <string>

namespace reelpack {

// Gives to the modification time of from (links followed), brought into
// the seconds that gzip can store (storable_time_seconds): gzip fails on a
// file dated at or before 1970-01-01 00:00:00 or after 2106. Throws
// run_failure when either cannot be reached.
void copy_modification_time(const std::string& from, const std::string& to);

// Sets the modification time of name to milliseconds since 1970 (a
// browser's File.lastModified), for a copy that is to stand for the file
// it came from. Throws run_failure when it cannot.
void set_modification_time(const std::string& name, std::int64_t milliseconds);

// seconds since 1970 clamped into 1 to 2^32 - 1, the times that a gzip
// header stores (0 there means "no time").
inline constexpr std::int64_t latest_storable_seconds = 0xffffffffLL;
constexpr std::int64_t storable_time_seconds(std::int64_t seconds) {
    return seconds < 1 ? 1 : seconds > latest_storable_seconds ? latest_storable_seconds : seconds;
}

}  // namespace reelpack
