// Random bytes on Linux: getrandom, which blocks only until the kernel's
// pool has been seeded once.
#include <sys/random.h>

#include <cerrno>

#include "os/random_bytes.h"

namespace reelpack {

bool fill_random_bytes(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::getrandom(out + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace reelpack
