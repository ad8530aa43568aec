/*
 * Turns what ffprobe prints about a clip into checked values, and explains from a file's first
 * bytes why it is not a usable clip. The two JSON readers look at the first listed stream only and
 * pass each text through the strict number parsers here, so that malformed or extreme values
 * become "nothing" or leave a default in place. The packet time reader takes plain lines instead
 * of JSON, and why_no_clip needs no report, as it opens the file itself. The four entry points
 * share no state and can be called in any order.
 */
#include "sources/clip_report.h"

#include <cmath>
#include <cstdlib>

#include "console/quoted_text.h"
#include "console/run_failure.h"
#include "files/input_file.h"
#include "sources/header_bytes.h"
#include "sources/json_reader.h"

namespace reelpack {

namespace {

// A whole number of at most 12 digits, with an optional sign.
std::optional<std::int64_t> whole_number(const std::string& text) {
    std::size_t pos = text.size() > 0 && text[0] == '-' ? 1 : 0;
    // Refuses an empty text and a lone "-". Twelve digits stay far below the 64-bit limit, so the
    // sum below cannot overflow.
    if (pos == text.size() || text.size() - pos > 12) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return pos ? -value : value;
}

// A decimal number such as "12.500000" or "-90"; nothing for anything else.
std::optional<double> decimal_number(const std::string& text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    std::size_t pos = text[0] == '-' ? 1 : 0;
    bool digits = false;
    bool point = false;
    // This scan is stricter than strtod, which would also take exponents, hexadecimal, "inf" and
    // "nan" or stop quietly at trailing text.
    for (std::size_t i = pos; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // Texts such as "-", "." and "-." pass the scan but hold no number.
    if (!digits) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

// A member's text, whether ffprobe wrote it as a string or a number.
std::optional<std::string> text_of(const json_value& object, const std::string& name) {
    const json_value* v = object.member(name);
    if (!v || (v->type != json_value::kind::string && v->type != json_value::kind::number)) return std::nullopt;
    return v->text;
}

// "30000/1001" as a number; nothing for a zero or malformed one.
std::optional<double> ratio(const std::string& text) {
    std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto num = whole_number(text.substr(0, slash));
    auto den = whole_number(text.substr(slash + 1));
    // Both parts must be positive, so "0/0" gives nothing and the division below never has a zero
    // divisor. "30000/1001" gives about 29.97.
    if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
    return static_cast<double>(*num) / static_cast<double>(*den);
}

// A tag's value, its name matched without regard to case (Matroska writes
// tags in capitals, MP4 in lower case).
std::optional<std::string> tag(const json_value& stream, const std::string& name) {
    const json_value* tags = stream.member("tags");
    if (!tags || tags->type != json_value::kind::object) return std::nullopt;
    for (std::size_t t = 0; t < tags->names.size(); ++t) {
        const std::string& key = tags->names[t];
        const json_value& value = tags->values[t];
        // Equal lengths keep name[i] below in range. Only the key is brought to lower case, so
        // callers must pass name in lower case.
        if (key.size() != name.size() || value.type != json_value::kind::string) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size(); ++i) {
            char c = key[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = same && c == name[i];
        }
        if (same) return value.text;
    }
    return std::nullopt;
}

// The rotation in degrees that the display matrix (or an older "rotate"
// tag) gives, brought to 0, 90, 180 or 270; 0 for any other angle.
int rotation_of(const json_value& stream) {
    // The first side data entry whose rotation parses wins; the "rotate" tag is asked only when
    // there is none.
    std::optional<double> degrees;
    if (const json_value* list = stream.member("side_data_list"); list && list->type == json_value::kind::array)
        for (const json_value& side : list->items)
            if (auto r = text_of(side, "rotation"); r && !degrees) degrees = decimal_number(*r);
    if (!degrees)
        if (auto r = tag(stream, "rotate")) degrees = decimal_number(*r);
    // The bound comes before lround, whose result is unspecified for a value that does not fit a
    // long.
    if (!degrees || std::fabs(*degrees) > 1e6) return 0;
    long whole = std::lround(*degrees);
    if (std::fabs(*degrees - static_cast<double>(whole)) > 1e-6) return 0;
    // The remainder of a negative number is negative in C++, so 360 is added before the second
    // remainder: -90 becomes 270, and 450 becomes 90.
    int turned = static_cast<int>(((whole % 360) + 360) % 360);
    return turned % 90 == 0 ? turned : 0;
}

}  // namespace

std::optional<std::int64_t> read_packet_count(const std::string& report) {
    auto root = read_json(report);
    if (!root) return std::nullopt;
    const json_value* streams = root->member("streams");
    if (!streams || streams->type != json_value::kind::array || streams->items.empty()) return std::nullopt;
    auto text = text_of(streams->items.front(), "nb_read_packets");
    if (!text) return std::nullopt;
    auto n = whole_number(*text);
    // Zero is a valid count and is returned as 0, distinct from the empty result for a missing or
    // malformed one.
    if (!n || *n < 0) return std::nullopt;
    return n;
}

// Takes the greatest time and not the last line's, so the order of the lines does not matter:
// 0.00, 0.08, 0.04 gives 0.08. Empty when no line holds a usable time.
std::optional<double> read_latest_packet_time(const std::string& report) {
    std::optional<double> latest;
    std::size_t begin = 0;
    while (begin < report.size()) {
        std::size_t end = report.find('\n', begin);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(begin, end - begin);
        // Steps over the line end; after a last line without one, begin lies past the end of the
        // report and the loop stops.
        begin = end + 1;
        // A packet without a time ("N/A") and the comma of a csv line end
        // say nothing.
        while (!line.empty() && (line.back() == '\r' || line.back() == ',')) line.pop_back();
        auto t = decimal_number(line);
        if (t && *t >= 0 && *t < 1e9 && (!latest || *t > *latest)) latest = t;
    }
    return latest;
}

// An empty result means that no reason was found, also when the file cannot be read. The order of
// the tests matters, because several formats share the "RIFF" start and the more specific ones
// must be asked first.
std::string why_no_clip(const std::string& clip) {
    std::vector<std::uint8_t> head;
    try {
        input_file file(clip);
        head = header_bytes(file, 0, 32);
    } catch (const run_failure&) {
        return "";
    }
    // A text may begin with a UTF-8 byte order mark and blank space.
    std::size_t text = starts_with(head, "\xef\xbb\xbf") ? 3 : 0;
    while (text < head.size() && (head[text] == ' ' || head[text] == '\t' || head[text] == '\r' || head[text] == '\n'))
        ++text;
    // The playlist and script marks are sought after the blank space, while the binary signatures
    // below are matched at the very first byte in head.
    const std::vector<std::uint8_t> words(head.begin() + static_cast<std::ptrdiff_t>(text), head.end());
    const std::string one_clip = "; the source of a video run must be one clip";
    if (starts_with(words, "#EXTM3U"))
        return quoted(clip) + " is an HLS playlist, which names other files" + one_clip;
    if (starts_with(words, "ffconcat"))
        return quoted(clip) + " is an ffconcat script, which names other files" + one_clip;
    // Byte 20 holds the flags of the VP8X chunk, after five fields of 4 bytes each; bit 0x02 marks
    // an animation. This has to come before the table of stills, whose "RIFF" entry would call the
    // same file a still picture.
    if (starts_with(head, "RIFF") && head.size() >= 21 && std::string(head.begin() + 8, head.begin() + 16) == "WEBPVP8X" &&
        (head[20] & 0x02) != 0)
        return quoted(clip) + " is an animated WebP, which ffmpeg cannot read; -sg reads it as it reads a GIF";
    // A sound in a format off the list holds no video either.
    if ((starts_with(head, "RIFF") && head.size() >= 12 && std::string(head.begin() + 8, head.begin() + 12) == "WAVE") ||
        starts_with(head, "ID3") || starts_with(head, "fLaC") ||
        (head.size() >= 2 && head[0] == 0xff && (head[1] & 0xe6) == 0xe2))
        return quoted(clip) + " holds no video stream";
    struct still {
        const char* signature;
        const char* kind;
    };
    for (const still& s : {still{"\x89PNG\r\n\x1a\n", "a PNG"}, still{"\xff\xd8\xff", "a JPEG"},
                           still{"BM", "a BMP"}, still{"II*", "a TIFF"}, still{"MM", "a TIFF"},
                           still{"RIFF", "a WebP"}}) {
        if (!starts_with(head, s.signature)) continue;
        // Two letters alone could begin an ordinary text, so a big-endian TIFF must also show its
        // number 42 in bytes 2 and 3. The zero byte cannot be part of the signature, which is a C
        // string.
        if (std::string(s.signature) == "MM" && (head.size() < 4 || head[2] != 0 || head[3] != 42)) continue;
        // RIFF also wraps other content, AVI clips among them; only one marked "WEBP" is a
        // picture.
        if (std::string(s.signature) == "RIFF" && (head.size() < 12 || std::string(head.begin() + 8, head.begin() + 12) != "WEBP"))
            continue;
        return quoted(clip) + " is " + s.kind + " still picture, not a clip; -sp packs a picture";
    }
    return "";
}

// Only the width and height are required. Any other fact that is missing or out of range keeps the
// default of clip_facts, so one odd field does not lose the whole report.
std::optional<clip_facts> read_probe_report(const std::string& report) {
    auto root = read_json(report);
    if (!root) return std::nullopt;
    const json_value* streams = root->member("streams");
    if (!streams || streams->type != json_value::kind::array || streams->items.empty()) return std::nullopt;
    const json_value& stream = streams->items.front();
    clip_facts facts;
    // A missing, malformed or out-of-range side becomes 0, which the single test after both calls
    // turns into an empty result.
    auto side = [&](const char* name) -> std::int64_t {
        auto text = text_of(stream, name);
        if (!text) return 0;
        auto n = whole_number(*text);
        return n && *n >= 1 && *n <= longest_clip_side ? *n : 0;
    };
    facts.width = side("width");
    facts.height = side("height");
    if (facts.width == 0 || facts.height == 0) return std::nullopt;
    if (auto codec = text_of(stream, "codec_name")) facts.codec = *codec;
    facts.rotation = rotation_of(stream);
    // The sides are given as the clip is shown: 1920x1080 with a rotation of -90, read as 270,
    // becomes 1080x1920.
    if (facts.rotation == 90 || facts.rotation == 270) std::swap(facts.width, facts.height);
    if (auto rate = text_of(stream, "avg_frame_rate"))
        if (auto r = ratio(*rate); r && *r < 10000) facts.rate = *r;
    if (auto frames = text_of(stream, "nb_frames"))
        if (auto n = whole_number(*frames); n && *n > 0) facts.frames = *n;
    // The duration is taken from the report's "format" object, not from the stream.
    if (const json_value* format = root->member("format"))
        if (auto duration = text_of(*format, "duration"))
            if (auto d = decimal_number(*duration); d && *d > 0 && *d < 1e9) facts.duration = *d;
    auto alpha = tag(stream, "alpha_mode");
    facts.alpha = alpha && *alpha == "1";
    return facts;
}

}  // namespace reelpack
