// Random bytes on Windows: the system's preferred generator.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>

#include "os/random_bytes.h"

namespace reelpack {

bool fill_random_bytes(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        const ULONG part = count > 0x10000000 ? 0x10000000 : static_cast<ULONG>(count);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        out += part;
        count -= part;
    }
    return true;
}

}  // namespace reelpack
