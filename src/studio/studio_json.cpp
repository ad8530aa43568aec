/*
 * Builds JSON as plain strings, with no tree in between. json_string is the base: it walks its
 * input one UTF-8 sequence at a time, as measured by utf8_length, and json_object::raw quotes
 * member names with it. Values reach raw already written as JSON, and nothing checks them
 * afterwards.
 */
#include "studio/studio_json.h"

#include <cmath>
#include <cstdio>

namespace reelpack {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t utf8_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    // No sequence starts with 0x80 to 0xc1: these are continuation bytes, or would spell ASCII in
    // two bytes. From 0xf5 on the code point would pass U+10FFFF.
    std::size_t length = first < 0x80 ? 1 : first >= 0xc2 && first < 0xe0 ? 2 : first >= 0xe0 && first < 0xf0 ? 3
                                        : first >= 0xf0 && first < 0xf5   ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    // 0xe0 with a second byte below 0xa0 is an overlong form; 0xed with one from 0xa0 on is a
    // surrogate (ed a0 80 would be U+D800).
    if (length == 3 && ((first == 0xe0 && byte(at + 1) < 0xa0) || (first == 0xed && byte(at + 1) >= 0xa0))) return 0;
    // Likewise f0 below 0x90 is overlong, and f4 from 0x90 on lies above U+10FFFF.
    if (length == 4 && ((first == 0xf0 && byte(at + 1) < 0x90) || (first == 0xf4 && byte(at + 1) >= 0x90))) return 0;
    return length;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_length(text, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c == '<') {
            // Never "</script>" in text that a page may hold.
            out += "\\u003c";
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

std::string json_number(double value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    // The zeros stop at the point, so 100.000000 becomes "100." and then "100", while 2.500000
    // becomes "2.5".
    if (!out.empty() && out.back() == '.') out.pop_back();
    // A tiny negative such as -0.0000001 is printed as -0.000000 and trimmed to "-0".
    return out == "-0" ? "0" : out;
}

std::string json_number(std::optional<double> value) { return value ? json_number(*value) : "null"; }
std::string json_integer(std::int64_t value) { return std::to_string(value); }
std::string json_integer(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : "null"; }
std::string json_bool(bool value) { return value ? "true" : "false"; }
std::string json_error(const std::string& text) { return json_object().text("error", text).str(); }

// json goes in as it stands, so it must be valid JSON already. A name given twice is written
// twice.
json_object& json_object::raw(const std::string& name, const std::string& json) {
    if (!members_.empty()) members_ += ',';
    members_ += json_string(name) + ":" + json;
    return *this;
}

}  // namespace reelpack
