#include "frames/gif_timing.h"

#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "console/messages.h"
#include "files/input_file.h"

namespace reelpack {

namespace {

// giflib reads through this callback, so that the file is opened and read
// as every file of the run is. It asks for a few bytes at a time (a block
// of image data is at most 255), so the file is read in larger pieces.
struct gif_source {
    const input_file* file = nullptr;
    std::uint64_t offset = 0;       // of buffer[0] in the file
    std::vector<std::uint8_t> buffer;
    std::size_t used = 0;           // bytes of buffer handed out
};

int read_gif_bytes(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<gif_source*>(gif->UserData);
    int given = 0;
    while (given < count) {
        if (source->used == source->buffer.size()) {
            source->offset += source->buffer.size();
            std::uint64_t n = std::min<std::uint64_t>(64 * 1024, source->file->remaining(source->offset));
            source->buffer.resize(static_cast<std::size_t>(n));
            source->used = 0;
            if (n == 0) break;
            try {
                source->file->read_at(source->offset, source->buffer.data(), source->buffer.size());
            } catch (const run_failure&) {
                // giflib is C: no exception may pass through it. A short
                // read ends its parse.
                source->buffer.clear();
                break;
            }
        }
        std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(count - given), source->buffer.size() - source->used);
        std::copy_n(source->buffer.data() + source->used, n, out + given);
        source->used += n;
        given += static_cast<int>(n);
    }
    return given;
}

struct gif_closer {
    GifFileType* gif;
    ~gif_closer() {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Skips the rest of a sub-block chain; false when it cannot be read.
bool skip_extension_blocks(GifFileType* gif, GifByteType* block) {
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

}  // namespace

std::optional<gif_delay_range> read_gif_delays(const std::string& name) {
    std::optional<input_file> file;
    try {
        file.emplace(name);
    } catch (const run_failure&) {
        return std::nullopt;
    }
    gif_source source;
    source.file = &*file;
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read_gif_bytes, &error);
    if (!gif) return std::nullopt;
    gif_closer closer{gif};

    gif_delay_range range;
    int pending_delay = 0;  // from the control extension before the next image
    // The records in order, up to the trailer or the first that cannot be
    // read; image data is skipped undecoded.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                pending_delay = control.DelayTime;
            if (!skip_extension_blocks(gif, block)) break;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) break;
            int code_size = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) break;
            bool complete = true;
            while (block && complete) complete = DGifGetCodeNext(gif, &block) != GIF_ERROR;
            if (!complete) break;
            if (range.frames == 0) range.shortest = range.longest = pending_delay;
            range.shortest = std::min(range.shortest, pending_delay);
            range.longest = std::max(range.longest, pending_delay);
            ++range.frames;
            pending_delay = 0;
        } else {
            break;
        }
    }
    if (range.frames == 0) return std::nullopt;
    return range;
}

std::string uneven_delay_warning(const std::string& gif, const std::optional<gif_delay_range>& delays) {
    if (!delays || delays->shortest == delays->longest) return "";
    auto seconds = [](int hundredths) {
        std::string text = std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                           std::to_string(hundredths % 10);
        return text + " s";
    };
    return gif + ": its frames are shown for different times, from " + seconds(delays->shortest) + " to " +
           seconds(delays->longest) +
           "; the image holds no frame times, so the console shows every frame for the same time";
}

std::optional<std::vector<int>> read_gif_frame_delays(const std::string& name) {
    std::optional<input_file> file;
    try {
        file.emplace(name);
    } catch (const run_failure&) {
        return std::nullopt;
    }
    gif_source source;
    source.file = &*file;
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read_gif_bytes, &error);
    if (!gif) return std::nullopt;
    gif_closer closer{gif};

    std::vector<int> delays;
    int pending_delay = 0;  // from the control extension before the next image
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                pending_delay = control.DelayTime;
            if (!skip_extension_blocks(gif, block)) break;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) break;
            int code_size = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) break;
            bool complete = true;
            while (block && complete) complete = DGifGetCodeNext(gif, &block) != GIF_ERROR;
            if (!complete) break;
            delays.push_back(pending_delay);
            pending_delay = 0;
        } else {
            break;
        }
    }
    if (delays.empty()) return std::nullopt;
    return delays;
}

std::vector<std::int64_t> frames_at_rate(const std::vector<int>& delays, int fps) {
    std::vector<std::int64_t> first;
    first.reserve(delays.size() + 1);
    // In hundredths of a second, so that the times stay exact: GIF frame i
    // starts at start, and animation frame k at 100 k / fps; the first k
    // at or after the start is ceil(start * fps / 100).
    std::int64_t start = 0;
    auto first_at = [fps](std::int64_t hundredths) { return (hundredths * fps + 99) / 100; };
    for (int delay : delays) {
        first.push_back(first_at(start));
        start += delay <= 1 ? 10 : delay;
    }
    first.push_back(first_at(start));
    return first;
}

}  // namespace reelpack
