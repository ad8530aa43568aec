#include "sources/dropped_file.h"

#include <cstdint>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/file_status.h"
#include "files/input_file.h"
#include "files/path_names.h"
#include "names/frame_pattern.h"
#include "names/working_names.h"
#include "sources/animated_png.h"
#include "sources/header_bytes.h"

namespace reelpack {

namespace {

// A HEIF or AVIF still is an ISO file too, told apart by its brand.
bool still_brand(const std::string& brand) {
    for (const char* still : {"heic", "heix", "heim", "heis", "mif1", "msf1", "avif", "avis"})
        if (brand == still) return true;
    return false;
}

// The first bytes of the still pictures that ImageMagick reads, besides
// PNG, WebP and the ISO ones, which are told apart above.
bool still_signature(const std::vector<std::uint8_t>& head) {
    using namespace std::string_literals;
    // As strings with their length: several begin with zero bytes.
    const std::string signatures[] = {
        "\xff\xd8\xff"s,                      // JPEG
        "II*\x00"s,       "MM\x00*"s,           // TIFF
        "BM"s,                                 // BMP
        "\x00\x00\x01\x00"s,                  // ICO
        "8BPS"s,                               // Photoshop
        "\x00\x00\x00\x0cjP  \r\n\x87\n"s,      // JPEG 2000
        "\xff\x4f\xff\x51"s,                  // JPEG 2000 codestream
        "gimp xcf"s,                           // GIMP
        "qoif"s,           "DDS "s,
    };
    for (const std::string& signature : signatures)
        if (starts_with(head, signature)) return true;
    // The portable pixmaps: "P1" to "P7" and blank space.
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
           (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t');
}

// True for no bytes at all, and for bytes that are all printable ASCII or
// white space, that no picture format of text (SVG, XPM: "<" and "/*")
// begins with.
bool looks_like_text(const std::vector<std::uint8_t>& head) {
    std::size_t first = 0;
    while (first < head.size() && (head[first] == ' ' || (head[first] >= '\t' && head[first] <= '\r'))) ++first;
    if (first < head.size() && (head[first] == '<' || head[first] == '/')) return false;
    for (std::uint8_t byte : head)
        if (!(byte >= 0x20 && byte < 0x7f) && !(byte >= '\t' && byte <= '\r')) return false;
    return true;
}

}  // namespace

dropped_kind dropped_file_kind(const std::string& name) {
    try {
        input_file file(name);
        std::vector<std::uint8_t> head = header_bytes(file, 0, 32);
        if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return dropped_kind::gif;
        if (starts_with(head, "\x89PNG\r\n\x1a\n")) return is_animated_png(name) ? dropped_kind::clip : dropped_kind::still;
        if (starts_with(head, "RIFF") && head.size() >= 12) {
            std::string form(head.begin() + 8, head.begin() + 12);
            if (form == "AVI ") return dropped_kind::clip;
            // An extended WebP with its animation flag: ffmpeg has no reader
            // for it, ImageMagick reads it as it reads a GIF.
            if (form == "WEBP" && head.size() >= 21 && std::string(head.begin() + 12, head.begin() + 16) == "VP8X" &&
                (head[20] & 0x02) != 0)
                return dropped_kind::gif;
            if (form == "WEBP") return dropped_kind::still;
            return dropped_kind::other;
        }
        if (starts_with(head, "\x1a\x45\xdf\xa3") || starts_with(head, "OggS") || starts_with(head, "FLV\x01") ||
            starts_with(head, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"))
            return dropped_kind::clip;
        // MPEG-TS: a sync byte every 188 bytes; in a camcorder's M2TS each
        // packet follows a 4-byte time stamp, every 192 bytes.
        if (head.size() >= 1 && head[0] == 0x47) {
            std::vector<std::uint8_t> second = header_bytes(file, 188, 1);
            if (!second.empty() && second[0] == 0x47) return dropped_kind::clip;
        }
        if (head.size() >= 5 && head[4] == 0x47) {
            std::vector<std::uint8_t> second = header_bytes(file, 196, 1);
            if (!second.empty() && second[0] == 0x47) return dropped_kind::clip;
        }
        if (head.size() >= 12) {
            std::string box(head.begin() + 4, head.begin() + 8);
            if (box == "ftyp") return still_brand(std::string(head.begin() + 8, head.begin() + 12)) ? dropped_kind::still
                                                                                                   : dropped_kind::clip;
            if (box == "moov" || box == "mdat" || box == "wide" || box == "free") return dropped_kind::clip;
        }
        if (still_signature(head)) return dropped_kind::still;
        // Some pictures that ImageMagick reads have no signature (TGA), or
        // are text of a kind of their own (SVG, XPM): what is left goes to
        // convert, which says what it cannot read, unless it is plain text
        // (a playlist, a script, notes) or nothing at all.
        return looks_like_text(header_bytes(file, 0, 512)) ? dropped_kind::other : dropped_kind::still;
    } catch (const run_failure&) {
        // What cannot be read goes to convert, which says why.
    }
    return dropped_kind::still;
}

dropped_run run_for_drop(const std::vector<std::string>& words) {
    dropped_run run;
    if (words.size() == 1 && entry_at(words[0]) == entry_kind::regular) {
        const std::string& name = words[0];
        std::size_t separator = last_separator(name);
        run.dropped = true;
        run.folder = separator == std::string::npos ? "" : name.substr(0, separator + 1);
        std::string bare = separator == std::string::npos ? name : name.substr(separator + 1);
        // A name that starts like a flag stays a name.
        if (!bare.empty() && bare[0] == '-') bare = "./" + bare;
        run.image = run.folder + image_file_name;
        switch (dropped_file_kind(name)) {
            case dropped_kind::gif: run.words = {"-sg", bare, "-fit"}; break;
            case dropped_kind::still: run.words = {"-sp", literal_pattern(bare).text(), "-fit"}; break;
            case dropped_kind::clip: run.words = {"-sv", bare, "-fit"}; break;
            case dropped_kind::other:
                run.refusal = quoted(name) +
                              " is no picture, GIF or clip that reelpack packs (its content says so, whatever its name)";
                break;
        }
        return run;
    }
    if (words.size() >= 2) {
        bool all_files = true;
        for (const std::string& word : words)
            if (!is_absolute_name(word) || entry_at(word) == entry_kind::none) all_files = false;
        if (all_files) {
            run.dropped = true;
            run.refusal = std::to_string(words.size()) +
                          " files were dropped, and one image holds one animation: drop one GIF, one clip or one "
                          "picture, or pack a numbered series from the command line (reelpack -sp frame_%d.png)";
        }
    }
    return run;
}

}  // namespace reelpack
