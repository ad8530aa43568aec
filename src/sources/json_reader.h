// A small reader of JSON text (RFC 8259), for what ffprobe prints. Every
// byte of the text is taken as untrusted: the reader never reads past the
// end, limits how deep values nest, and refuses whatever is not JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reelpack {

struct json_value {
    enum class kind { null, boolean, number, string, array, object };
    kind type = kind::null;
    // A string's text (UTF-8, escapes undone), a number as written, or
    // "true" / "false".
    std::string text;
    std::vector<json_value> items;   // an array's
    // An object's members, in order: names[i] names values[i]. (Two
    // vectors: a pair would need the type complete where it is declared.)
    std::vector<std::string> names;
    std::vector<json_value> values;

    // The member called name of an object (the first, when there are
    // several); nothing for another kind or a missing name.
    const json_value* member(const std::string& name) const;
};

// The value that text holds, with nothing but white space around it;
// nothing when text is no JSON, or nests deeper than 32 levels.
std::optional<json_value> read_json(const std::string& text);

}  // namespace reelpack
