/*
 * Parses a JSON text by recursive descent into a tree of json_value. A single position moves
 * forward through the text: value looks at the next character and hands over to the method for
 * that kind, and object and array call value again for what they hold. A false from any of them
 * ends the whole parse, since nothing steps back, and read_json then drops the partly filled tree.
 */
#include "sources/json_reader.h"

#include <cstddef>
#include <cstdint>

namespace reelpack {

namespace {

// Limits the recursion, and so the stack that a text can use. The outermost value has depth 0, so
// 33 arrays can be nested, the innermost empty; a value inside that one would have depth 33 and is
// refused.
constexpr int deepest = 32;

class reader {
public:
    // Keeps a reference, not a copy, so the text must outlive the reader.
    explicit reader(const std::string& text) : text_(text) {}

    // On success pos_ stands just after the value. On failure out may be half filled.
    bool value(json_value& out, int depth) {
        if (depth > deepest) return false;
        skip_space();
        if (at_end()) return false;
        char c = text_[pos_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.type = json_value::kind::string;
            return string(out.text);
        }
        if (c == '-' || is_digit(c)) return number(out);
        // What follows the word is not checked here. In "trueish" the word true matches, and the
        // caller then refuses the "i", which is neither a comma, a closing bracket nor the end.
        for (const char* word : {"true", "false", "null"}) {
            std::string w = word;
            if (text_.compare(pos_, w.size(), w) == 0) {
                pos_ += w.size();
                out.type = w == "null" ? json_value::kind::null : json_value::kind::boolean;
                if (w != "null") out.text = w;
                return true;
            }
        }
        return false;
    }

    bool only_space_left() {
        skip_space();
        return at_end();
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    bool at_end() const { return pos_ >= text_.size(); }
    bool next_is(char c) const { return !at_end() && text_[pos_] == c; }

    void skip_space() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Called with pos_ on the opening brace. Names and values grow together, so equal indexes
    // belong together; a repeated name is kept twice.
    bool object(json_value& out, int depth) {
        out.type = json_value::kind::object;
        ++pos_;  // '{'
        skip_space();
        if (next_is('}')) return ++pos_, true;
        for (;;) {
            skip_space();
            if (!next_is('"')) return false;
            std::string name;
            if (!string(name)) return false;
            skip_space();
            if (!next_is(':')) return false;
            ++pos_;
            json_value member;
            if (!value(member, depth + 1)) return false;
            out.names.push_back(std::move(name));
            out.values.push_back(std::move(member));
            skip_space();
            // After a comma the loop demands another quoted name, so a comma just before the
            // closing brace is refused.
            if (next_is(',')) {
                ++pos_;
                continue;
            }
            if (next_is('}')) return ++pos_, true;
            return false;
        }
    }

    bool array(json_value& out, int depth) {
        out.type = json_value::kind::array;
        ++pos_;  // '['
        skip_space();
        if (next_is(']')) return ++pos_, true;
        for (;;) {
            json_value item;
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            skip_space();
            // The next turn needs a value, so "[1,]" fails at the bracket.
            if (next_is(',')) {
                ++pos_;
                continue;
            }
            if (next_is(']')) return ++pos_, true;
            return false;
        }
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
    bool number(json_value& out) {
        const std::size_t begin = pos_;
        if (next_is('-')) ++pos_;
        // A leading zero ends the whole part at once. In "01" only the 0 is taken, and the caller
        // then refuses the 1.
        if (next_is('0')) {
            ++pos_;
        } else if (!at_end() && is_digit(text_[pos_])) {
            while (!at_end() && is_digit(text_[pos_])) ++pos_;
        } else {
            return false;
        }
        if (next_is('.')) {
            ++pos_;
            if (at_end() || !is_digit(text_[pos_])) return false;
            while (!at_end() && is_digit(text_[pos_])) ++pos_;
        }
        if (next_is('e') || next_is('E')) {
            ++pos_;
            if (next_is('+') || next_is('-')) ++pos_;
            if (at_end() || !is_digit(text_[pos_])) return false;
            while (!at_end() && is_digit(text_[pos_])) ++pos_;
        }
        out.type = json_value::kind::number;
        // Kept as text, so no digits are rounded and no size overflows; turning it into a number
        // is left to the user of the value.
        out.text = text_.substr(begin, pos_ - begin);
        return true;
    }

    bool hex4(std::uint32_t& code) {
        // pos_ is never past the end here, so the subtraction cannot wrap.
        if (text_.size() - pos_ < 4) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // The first byte carries the length and the top bits, each later one 6 bits more. U+00E9
    // becomes C3 A9, and U+20AC becomes E2 82 AC.
    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Called with pos_ on the opening quote. It appends to out without clearing it, so callers
    // pass an empty string. Bytes from 0x80 up are copied as they are, with no check that they
    // form UTF-8.
    bool string(std::string& out) {
        ++pos_;  // '"'
        for (;;) {
            if (at_end()) return false;
            char c = text_[pos_++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return false;
            char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        // A high surrogate needs its low one.
                        std::uint32_t low = 0;
                        if (text_.compare(pos_, 2, "\\u") != 0) return false;
                        pos_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Each surrogate gives 10 bits: D83D and DE00 make 0x10000 + 0xF400 +
                        // 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        // A low surrogate with no high one before it is no character and has no
                        // valid UTF-8 form.
                        return false;
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Gives the first match when a name is repeated. The pointer leads into values, so it holds only
// while this object lives and its values are not changed.
const json_value* json_value::member(const std::string& name) const {
    if (type != kind::object) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return &values[i];
    return nullptr;
}

std::optional<json_value> read_json(const std::string& text) {
    reader r(text);
    json_value value;
    // The second check refuses anything but space after the value, such as "{} x".
    if (!r.value(value, 0) || !r.only_space_left()) return std::nullopt;
    return value;
}

}  // namespace reelpack
