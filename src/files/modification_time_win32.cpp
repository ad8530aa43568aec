// A file's modification time, brought into what gzip stores, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "console/messages.h"
#include "files/file_calls_win32.h"
#include "files/modification_time.h"

namespace reelpack {

// Reads the last-write time through one handle, closes it, and writes the time through a second
// one. Each handle is closed before a failure is thrown, so none leaks.
void copy_modification_time(const std::string& from, const std::string& to) {
    HANDLE source = open_for_status(from);
    if (source == INVALID_HANDLE_VALUE) throw run_failure("cannot read the time of " + from + ": " + last_error_text());
    FILETIME written;
    BOOL ok = GetFileTime(source, nullptr, nullptr, &written);
    // The error text is taken before CloseHandle, which may itself change the thread's last error.
    std::string error = ok ? "" : last_error_text();
    CloseHandle(source);
    if (!ok) throw run_failure("cannot read the time of " + from + ": " + error);
    // FILETIME counts 100 ns since 1601; whole seconds since 1970 are
    // clamped as on every platform.
    constexpr std::int64_t ticks_per_second = 10000000, ticks_before_1970 = 116444736000000000LL;
    // FILETIME is two 32-bit halves; the high one is widened before the shift so that its bits are
    // not lost.
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    const std::int64_t since_1970 = ticks - ticks_before_1970;
    // Rounds down rather than towards zero: one tick before 1970 gives quotient 0 and remainder
    // -1, hence second -1, which the clamp then raises to 1.
    const std::int64_t seconds = since_1970 / ticks_per_second - (since_1970 % ticks_per_second < 0 ? 1 : 0);
    // A time in range is passed on with its full 100 ns precision. A clamped one is rebuilt from
    // whole seconds: second 1 becomes 116444736010000000 ticks.
    if (storable_time_seconds(seconds) != seconds) {
        const auto clamped = static_cast<std::uint64_t>(storable_time_seconds(seconds) * ticks_per_second + ticks_before_1970);
        written.dwLowDateTime = static_cast<DWORD>(clamped & 0xffffffffu);
        written.dwHighDateTime = static_cast<DWORD>(clamped >> 32);
    }
    // FILE_WRITE_ATTRIBUTES is all the access that SetFileTime needs, and
    // FILE_FLAG_BACKUP_SEMANTICS lets the open work on a directory too.
    HANDLE target = CreateFileW(widen(to).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) throw run_failure("cannot set the time of " + to + ": " + last_error_text());
    // The two null pointers leave the creation and last-access times as they are.
    ok = SetFileTime(target, nullptr, nullptr, &written);
    error = ok ? "" : last_error_text();
    CloseHandle(target);
    if (!ok) throw run_failure("cannot set the time of " + to + ": " + error);
}

void set_modification_time(const std::string& name, std::int64_t milliseconds) {
    constexpr std::int64_t ticks_per_millisecond = 10000, ticks_before_1970 = 116444736000000000LL;
    // Unlike the copy above, nothing is clamped to gzip's range here. 1 ms after 1970 becomes
    // 116444736000010000 ticks.
    const std::int64_t ticks = milliseconds * ticks_per_millisecond + ticks_before_1970;
    // A negative count would turn into a huge unsigned one when split into halves below:
    // -11644473600001 ms gives -10000 ticks and is refused.
    if (ticks < 0) throw run_failure("cannot set the time of " + name + ": the time is before 1601");
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    written.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    HANDLE target = CreateFileW(widen(name).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) throw run_failure("cannot set the time of " + name + ": " + last_error_text());
    const BOOL ok = SetFileTime(target, nullptr, nullptr, &written);
    const std::string error = ok ? "" : last_error_text();
    CloseHandle(target);
    if (!ok) throw run_failure("cannot set the time of " + name + ": " + error);
}

}  // namespace reelpack
