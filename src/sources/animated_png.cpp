#include "sources/animated_png.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/input_file.h"

namespace reelpack {

namespace {

const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Chunks that an encoder writes before the image data are few (the header,
// a palette, colour and text chunks); a file with more than this many is
// not looked at further.
const int most_chunks_looked_at = 100000;

}  // namespace

bool is_animated_png(const std::string& name) {
    std::optional<input_file> file;
    try {
        file.emplace(name);
        std::uint8_t signature[8];
        if (file->size() < sizeof signature) return false;
        file->read_at(0, signature, sizeof signature);
        if (std::memcmp(signature, png_signature, sizeof signature) != 0) return false;
        // Each chunk: a 4-byte big-endian length of its data, a 4-byte type,
        // the data and a 4-byte CRC.
        std::uint64_t offset = sizeof signature;
        for (int chunk = 0; chunk < most_chunks_looked_at && file->remaining(offset) >= 8; ++chunk) {
            std::uint8_t head[8];
            file->read_at(offset, head, sizeof head);
            const std::uint64_t length = (std::uint64_t{head[0]} << 24) | (std::uint64_t{head[1]} << 16) |
                                         (std::uint64_t{head[2]} << 8) | std::uint64_t{head[3]};
            if (std::memcmp(head + 4, "acTL", 4) == 0) return true;
            if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return false;
            offset += 8 + length + 4;
        }
    } catch (const run_failure&) {
        // What cannot be read is left to the run's own reading of it.
    }
    return false;
}

void refuse_animated_png(const std::string& source) {
    if (!is_animated_png(source)) return;
    // The text says what the file is and what the GIF input types take; the
    // hint names the input types that take such an animation whole.
    throw run_failure(quoted(source) +
                          " is an animated PNG, not a GIF; -g, -sg and -lg take animated GIFs only, and ImageMagick "
                          "reads just the first frame of an animated PNG",
                      "ffmpeg reads every frame of an animated PNG: use -v, -sv or -lv for it");
}

}  // namespace reelpack
