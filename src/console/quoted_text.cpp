/*
 * Prepares text for messages: quoted adds quotes and escapes nothing, leaving control bytes to
 * printable.
 */
#include "console/quoted_text.h"

namespace reelpack {

std::string quoted(std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text.push_back('"');
    text.append(name);
    text.push_back('"');
    return text;
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // As unsigned values, bytes from 0x80 up fail this test.
        if (c < 0x20 || c == 0x7f) {
            const char* hex = "0123456789abcdef";
            out += "\\x";
            // Byte 0x1b takes digits 1 and 11, giving \x1b.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace reelpack
