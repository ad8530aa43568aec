// The copy of a range on POSIX systems: the kernel's copy where it can,
// else a read/write loop.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/copy_range.h"
#include "files/file_calls_posix.h"
#include "files/interruption.h"

namespace reelpack {

std::int64_t append_copy(const input_file& in, new_file& out, std::int64_t length) {
    const int from = in.descriptor();
    const int to = out.descriptor();
    const std::string& target = out.temp_name();
    std::int64_t copied = 0;
    bool kernel_copy = true;
    while (kernel_copy && copied < length) {
        throw_if_interrupted();
        // The cap lets an interrupt be noticed between chunks: 2.5 GiB is asked for as 1, 1 and
        // 0.5 GiB when each call copies in full.
        std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, 1 << 30));
        // Null offsets make the call use and advance the descriptors' own positions, so both must
        // already stand where the copy begins, and the read loop below goes on where the kernel
        // stopped.
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, chunk, 0);
        if (n > 0) {
            copied += n;
        } else if (n == 0) {
            return copied;  // the file is shorter than it was
        } else if (errno == EINTR) {
            // Going round again checks for an interrupt before the retry.
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                   errno == EPERM || errno == ETXTBSY) {
            // The kernel cannot copy between these two files; copied keeps what earlier chunks
            // achieved.
            kernel_copy = false;  // nothing was copied by the failed call
        } else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            // A read/write loop would meet the same limit of disk, quota or file size, so there is
            // no fallback.
            throw run_failure("cannot write " + quoted(target) + ": " + errno_text());
        } else {
            throw run_failure("cannot copy " + quoted(in.name()) + " into " + quoted(target) + ": " + errno_text());
        }
    }
    std::vector<std::uint8_t> buffer(128 * 1024);
    while (copied < length) {
        throw_if_interrupted();
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw run_failure("cannot read " + quoted(in.name()) + ": " + errno_text());
        }
        if (n == 0) break;
        write_all(to, buffer.data(), static_cast<std::size_t>(n), target);
        copied += n;
    }
    return copied;
}

}  // namespace reelpack
