#include "sources/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>

#include "console/run_failure.h"
#include "files/input_file.h"

namespace reelpack {

namespace {

// giflib reads through this callback, so that the file is opened and read
// as every file of the run is. It asks for a few bytes at a time (a block
// of image data is at most 255), so the file is read in larger pieces.
struct gif_source {
    const input_file* file = nullptr;
    std::uint64_t offset = 0;  // of buffer[0] in the file
    std::vector<std::uint8_t> buffer;
    std::size_t used = 0;      // bytes of buffer handed out
    bool ended = false;        // giflib asked for bytes past the end
    std::string read_error;    // why a read failed, when one did

    // The offset in the file of the next byte to be handed out.
    std::uint64_t position() const { return offset + used; }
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
            if (n == 0) {
                source->ended = true;
                break;
            }
            try {
                source->file->read_at(source->offset, source->buffer.data(), source->buffer.size());
            } catch (const run_failure& failure) {
                // giflib is C: no exception may pass through it. A short
                // read ends its parse.
                source->read_error = failure.what();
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

// Why giflib stopped, with error, in words for a message.
std::string reason(const gif_source& source, int error) {
    if (source.ended) return "the file ends before the GIF's trailer";
    if (!source.read_error.empty()) return source.read_error;
    switch (error) {
        case D_GIF_ERR_NOT_GIF_FILE:
            return "it does not start as a GIF does";
        case D_GIF_ERR_NO_SCRN_DSCR:
            return "it has no screen descriptor";
        case D_GIF_ERR_DATA_TOO_BIG:
            return "the next frame's image data holds more pixels than the frame";
        case D_GIF_ERR_IMAGE_DEFECT:
            return "the next frame's image data cannot be decoded";
        case D_GIF_ERR_EOF_TOO_SOON:
            return "the next frame's image data ends before the frame is complete";
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            return "the reader ran out of memory";
        default: {
            const char* text = GifErrorString(error);
            std::string said = text ? text : "error " + std::to_string(error);
            if (!said.empty() && said[0] >= 'A' && said[0] <= 'Z') said[0] = static_cast<char>(said[0] - 'A' + 'a');
            return said;
        }
    }
}

// Skips the rest of a sub-block chain; false when it cannot be read.
bool skip_extension_blocks(GifFileType* gif, GifByteType* block) {
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// Skips a frame's image data undecoded; false when it cannot be read.
bool skip_image_data(GifFileType* gif) {
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// Decodes a frame's pixels, row by row, and checks each against the
// frame's palette. Empty when they decode and fit; otherwise why not (the
// giflib error is left in error when it was giflib's).
std::string decode_image_data(GifFileType* gif, int& error, bool& giflib_failed) {
    const GifImageDesc& image = gif->Image;
    if (image.Width <= 0 || image.Height <= 0) {
        giflib_failed = !skip_image_data(gif);
        error = gif->Error;
        return "";
    }
    const ColorMapObject* palette = image.ColorMap ? image.ColorMap : gif->SColorMap;
    std::vector<GifPixelType> row(static_cast<std::size_t>(image.Width));
    for (int y = 0; y < image.Height; ++y) {
        if (DGifGetLine(gif, row.data(), image.Width) == GIF_ERROR) {
            giflib_failed = true;
            error = gif->Error;
            return "";
        }
        if (!palette) continue;
        for (GifPixelType index : row)
            if (index >= palette->ColorCount)
                return "the next frame uses colour " + std::to_string(index) + ", which its palette of " +
                       std::to_string(palette->ColorCount) + " colours lacks";
    }
    return "";
}

// Reads an extension record; a graphics control block gives the delay of
// the image that follows it. Says why the reading stops, or nothing.
std::optional<std::string> read_extension(GifFileType* gif, const gif_source& source,
                                          std::optional<int>& pending_delay) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return reason(source, gif->Error);
    GraphicsControlBlock control;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        pending_delay = control.DelayTime;
    if (!skip_extension_blocks(gif, block)) return reason(source, gif->Error);
    return std::nullopt;
}

// Reads an image record: its descriptor, then its data, decoded and checked
// with gif_depth::pixels, passed over otherwise. Says why the reading stops,
// or nothing.
std::optional<std::string> read_image(GifFileType* gif, const gif_source& source, gif_depth depth) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) return reason(source, gif->Error);
    if (depth == gif_depth::pixels) {
        int decode_error = 0;
        bool giflib_failed = false;
        std::string bad_pixels = decode_image_data(gif, decode_error, giflib_failed);
        if (giflib_failed) return reason(source, decode_error);
        if (!bad_pixels.empty()) return bad_pixels;
    } else if (!skip_image_data(gif)) {
        return reason(source, gif->Error);
    }
    return std::nullopt;
}

// Reads the records in order, up to the trailer or the first that cannot be
// read, into reading.
void read_records(GifFileType* gif, gif_source& source, gif_depth depth, gif_reading& reading) {
    std::optional<int> pending_delay;  // from the control block before the next image
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            if (gif->Error == D_GIF_ERR_WRONG_RECORD && !source.ended && source.read_error.empty()) {
                // A byte that starts no block: ImageMagick passes over it
                // and looks for the next block, and so the reader does.
                if (reading.stray_bytes++ == 0) reading.first_stray_offset = source.position() - 1;
                continue;
            }
            reading.stopped = reason(source, gif->Error);
            return;
        }
        if (type == TERMINATE_RECORD_TYPE) return;
        if (type == EXTENSION_RECORD_TYPE) {
            if (auto stop = read_extension(gif, source, pending_delay)) {
                reading.stopped = *stop;
                return;
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (auto stop = read_image(gif, source, depth)) {
                reading.stopped = *stop;
                return;
            }
            // A control block describes only the image that follows it.
            reading.delays.push_back(pending_delay);
            pending_delay.reset();
        }
    }
}

}  // namespace

gif_reading read_gif(const std::string& name, gif_depth depth) {
    gif_reading reading;
    std::optional<input_file> file;
    try {
        file.emplace(name);
    } catch (const run_failure& failure) {
        reading.stopped = failure.what();
        return reading;
    }
    gif_source source;
    source.file = &*file;
    int error = 0;
    GifFileType* gif = DGifOpen(&source, read_gif_bytes, &error);
    if (!gif) {
        reading.stopped = source.ended ? "the file ends inside the GIF's header" : reason(source, error);
        return reading;
    }
    gif_closer closer{gif};
    reading.is_gif = true;
    reading.width = gif->SWidth;
    reading.height = gif->SHeight;
    read_records(gif, source, depth, reading);
    return reading;
}

}  // namespace reelpack
