// The copy of a range on Windows: a read/write loop.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <vector>

#include "console/run_failure.h"
#include "files/copy_range.h"
#include "files/file_calls_win32.h"
#include "files/interruption.h"

namespace reelpack {

std::int64_t append_copy(const input_file& in, new_file& out, std::int64_t length) {
    HANDLE from = handle_of(in.descriptor());
    HANDLE to = handle_of(out.descriptor());
    const std::string& target = out.temp_name();
    LARGE_INTEGER end = {};
    LARGE_INTEGER zero = {};
    // The write_all call below takes no offset, so the handle has to stand at the end first, or
    // the copy would overwrite what out already holds.
    if (!SetFilePointerEx(to, zero, &end, FILE_END))
        throw run_failure("cannot write " + target + ": " + last_error_text());
    std::vector<std::uint8_t> buffer(1 << 20);
    std::int64_t copied = 0;
    while (copied < length) {
        throw_if_interrupted();
        // Bounding by what is left keeps bytes beyond length out of the target: 2.5 MiB is asked
        // for as 1, 1 and 0.5 MiB.
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, buffer.size()));
        // Reading at offset copied starts from byte 0 and, after a short read, resumes exactly
        // behind the last byte written.
        std::size_t n = read_some_at(from, static_cast<std::uint64_t>(copied), buffer.data(), want, in.name());
        if (n == 0) break;  // the file is shorter than it was
        write_all(to, buffer.data(), n, target);
        copied += static_cast<std::int64_t>(n);
    }
    return copied;
}
}  // namespace reelpack
