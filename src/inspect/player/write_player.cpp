/*
 * Writes one HTML page that carries a whole image as base64 text. The caller runs
 * check_player_target before the image is checked, check_player_possible once the summary is
 * known, and write_player last. The page is the embedded head, a JSON element describing the
 * image, one script element for each chunk of image bytes, and the embedded tail. The image is
 * read and encoded a chunk at a time, so memory use stays bounded whatever its size.
 */
#include "inspect/player/write_player.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/directory_space.h"
#include "files/file_status.h"
#include "files/interruption.h"
#include "files/new_file.h"
#include "files/path_names.h"
#include "inspect/inspect_console.h"
#include "inspect/player/player_page.h"

namespace reelinspect {

namespace {

std::string lower_case(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 0x7f are where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// count bytes as base64, with "=" padding, appended to out.
void append_base64(const std::uint8_t* bytes, std::size_t count, std::string& out) {
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Three bytes make one 24-bit number, which is cut into four 6-bit digits from the top
        // down.
        std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out += base64_digits[v >> 18];
        out += base64_digits[(v >> 12) & 63];
        out += base64_digits[(v >> 6) & 63];
        out += base64_digits[v & 63];
    }
    if (i < count) {
        // One or two bytes are left, and the missing ones count as zero. The single byte 0x4d
        // gives v = 0x4d0000, digits 19 and 16, and so "TQ=="; with two bytes left the third place
        // is a real digit and only one "=" follows.
        std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (i + 1 < count ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        out += base64_digits[v >> 18];
        out += base64_digits[(v >> 12) & 63];
        out += i + 1 < count ? base64_digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// text as a JSON string that can stand inside a script element: quotes,
// backslashes, control bytes and the characters of markup are escaped.
// Other bytes stay as they are; the page is UTF-8, and a browser reads a
// byte that is no UTF-8 as U+FFFD, which is still a valid JSON string.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string base_name(const std::string& name) {
    std::size_t slash = reelpack::last_separator(name);
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void append_text(reelpack::new_file& page, const std::string& text) {
    page.append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void append_pieces(reelpack::new_file& page, const char* const* pieces, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        page.append(reinterpret_cast<const std::uint8_t*>(pieces[i]), std::strlen(pieces[i]));
}

}  // namespace

bool is_player_page_name(const std::string& target) {
    const std::string base = lower_case(base_name(target));
    for (const char* ending : {".html", ".htm"}) {
        const std::size_t n = std::strlen(ending);
        // Strictly longer than the ending, so "a.HTML" passes in its lowered form while a bare
        // ".html" does not.
        if (base.size() > n && base.compare(base.size() - n, n, ending) == 0) return true;
    }
    return false;
}

namespace {

// The directory that target names, "." for the working directory.
std::string directory_of(const std::string& target) {
    const std::size_t slash = reelpack::last_separator(target);
    if (slash == std::string::npos) return ".";
    // A separator at position 0 is the root itself and must be kept, or the result would be empty:
    // "/p.html" gives "/", "out/p.html" gives "out".
    return slash == 0 ? target.substr(0, 1) : target.substr(0, slash);
}

}  // namespace

void check_player_target(const reelpack::image_file& file, const std::string& target) {
    if (!is_player_page_name(target))
        throw run_failure("cannot write the player page " + reelpack::quoted(target) +
                          ": its name must end in .html or .htm");
    if (reelpack::entry_exists(target))
        throw run_failure(reelpack::quoted(target) + " already exists; reelinspect does not write over files");
    // Each of the next checks relies on the one before: whether the directory can be written is
    // asked only once it is known to exist and to be a directory.
    const std::string dir = directory_of(target);
    const reelpack::entry_kind kind = reelpack::target_kind(dir);
    if (kind == reelpack::entry_kind::none)
        throw run_failure("cannot write the player page " + reelpack::quoted(target) + ": there is no directory " +
                          reelpack::quoted(dir));
    if (kind != reelpack::entry_kind::directory)
        throw run_failure("cannot write the player page " + reelpack::quoted(target) + ": " + reelpack::quoted(dir) +
                          " is not a directory");
    const std::string why = reelpack::why_not_writable(dir);
    if (!why.empty())
        throw run_failure("cannot write the player page " + reelpack::quoted(target) + ": cannot write in " +
                          reelpack::quoted(dir) + ": " + why);
    // An image of exactly 268435456 bytes is still accepted.
    if (file.size() > player_max_image_bytes)
        throw run_failure(reelpack::quoted(file.name()) + " is " + std::to_string(file.size()) +
                          " bytes, more than the " + std::to_string(player_max_image_bytes) +
                          " bytes (256 MiB) that a player page holds; the page of any other image opens it, of "
                          "any size, when it is chosen with the page's file input or dropped on the page");
}

void check_player_possible(const reelpack::image_file& file, const check_summary& summary) {
    if (!summary.well_formed())
        throw run_failure(reelpack::quoted(file.name()) + " is malformed; no player page was written");
}

std::string write_player(const reelpack::image_file& file, const std::string& target,
                         const std::optional<frame_size>& option_size) {
    const std::uint64_t size = file.size();
    // Division rounded up: 786432 bytes make 1 chunk, 786433 make 2, and an empty image makes 0.
    const std::uint64_t chunks = (size + player_chunk_bytes - 1) / player_chunk_bytes;
    reelpack::new_file page(target);
    append_pieces(page, player_page_head, player_page_head_pieces);
    // Only the base name goes into the page, not the directory the image was read from. The
    // frameSize member is left out altogether when no size was given.
    append_text(page, "<script type=\"application/json\" id=\"image-info\">{\"name\":" +
                          json_string(base_name(file.name())) + ",\"size\":" + std::to_string(size) +
                          ",\"chunks\":" + std::to_string(chunks) +
                          (option_size ? ",\"frameSize\":\"" + describe_size(*option_size) + "\"" : "") +
                          "}</script>\n");
    // Sized for the largest read: a full chunk, or the whole image when that is smaller. It is
    // reused for every chunk, and the last one may fill only part of it.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, player_chunk_bytes)));
    std::string text;
    for (std::uint64_t done = 0; done < size;) {
        // Tested once per chunk, so an interrupt is noticed after at most one chunk of work.
        reelpack::throw_if_interrupted();
        // Progress is shown only for images of more than 6 MiB (8 chunks of 768 KiB).
        if (chunks > 8)
            show_live_line("player: " + std::to_string(done * 100 / size) + "% of the image written into " + target);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, player_chunk_bytes));
        file.read_at(done, bytes.data(), n);
        text = "<script type=\"application/octet-stream\" class=\"image-chunk\">";
        // The chunk size is a multiple of 3, so only the last element can end in "=" padding and
        // each element decodes on its own.
        append_base64(bytes.data(), n, text);
        text += "</script>\n";
        append_text(page, text);
        done += n;
    }
    append_pieces(page, player_page_tail, player_page_tail_pieces);
    // Comes after the tail, so the page gets its final name only when it is complete.
    page.commit_new();
    end_live_line();
    return "player: " + printable(target) + ", a page that plays the image in a web browser";
}

}  // namespace reelinspect
