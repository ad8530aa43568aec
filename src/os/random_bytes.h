// Random bytes from the operating system's own source, for a secret that
// no one else may guess.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reelpack {

// Fills out with count random bytes (getrandom; BCryptGenRandom on
// Windows). False when the system gives none.
bool fill_random_bytes(std::uint8_t* out, std::size_t count);

}  // namespace reelpack
