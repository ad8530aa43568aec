// JSON text for the studio's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reelpack {

// text as a JSON string, quotes included; bytes that are no UTF-8 become
// U+FFFD.
std::string json_string(const std::string& text);
// A number as JSON writes it (no exponent for the studio's values), or
// "null".
std::string json_number(double value);
std::string json_number(std::optional<double> value);
std::string json_integer(std::int64_t value);
std::string json_integer(std::optional<std::int64_t> value);
std::string json_bool(bool value);
// {"error":"text"}
std::string json_error(const std::string& text);

// An object written member by member.
class json_object {
public:
    json_object& raw(const std::string& name, const std::string& json);
    json_object& text(const std::string& name, const std::string& value) { return raw(name, json_string(value)); }
    std::string str() const { return "{" + members_ + "}"; }

private:
    std::string members_;
};

}  // namespace reelpack
