/*
 * Makes the studio's secret and decides whether a request may be answered. refuse_request runs its
 * checks in order, first the Host, then the Origin for POST and DELETE, then the secret from the
 * query or a cookie, and stops at the first that fails. Each refusal is the same 403 "forbidden",
 * so the answer doesn't tell which check failed. No state is kept here: the caller passes the
 * secret and the port each time.
 */
#include "studio/studio_security.h"

#include <cctype>
#include <cstddef>

#include "os/random_bytes.h"

namespace reelpack {

std::optional<std::string> make_studio_secret() {
    std::uint8_t bytes[32];
    if (!fill_random_bytes(bytes, sizeof bytes)) return std::nullopt;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two digits, high half first: 0xa7 becomes "a7".
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool same_secret(const std::string& a, const std::string& b) {
    // Every byte is looked at whatever the earlier ones were, so the time
    // says nothing of how much of a guess was right.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    // Only the shared length is compared, which keeps both indexes in range; unequal lengths have
    // already set difference.
    const std::size_t length = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < length; ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Splits the header at ";" and returns the first pair whose whole name matches. The value starts
// after the first "=", so it may hold more of them; a pair without "=" is passed over.
std::string cookie_value(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(at, end - at);
        const std::size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? "" : pair.substr(first);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name) {
            std::string value = pair.substr(equals + 1);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            return value;
        }
        at = end + 1;
    }
    return "";
}

// The match is exact, letter case included: for port 8080 the text must end in ":8080" right after
// one of the three names.
bool loopback_host(const std::string& host, int port) {
    const std::string suffix = std::string(1, ':').append(std::to_string(port));
    for (const std::string name : {"127.0.0.1", "localhost", "[::1]"})
        if (host.size() == name.size() + suffix.size() && host.compare(0, name.size(), name) == 0 &&
            host.compare(name.size(), std::string::npos, suffix) == 0)
            return true;
    return false;
}

bool own_origin(const std::string& origin, int port) {
    const std::string scheme = "http://";
    return origin.rfind(scheme, 0) == 0 && loopback_host(origin.substr(scheme.size()), port);
}

std::optional<refusal> refuse_request(const http_request& request, const std::string& secret, int port) {
    // A Host given twice is refused even when one of the two is right, since it would be unclear
    // which one counts.
    if (request.header_count("Host") != 1 || !loopback_host(request.header("Host"), port))
        return refusal{403, "forbidden"};
    if (request.method == "POST" || request.method == "DELETE") {
        if (request.header_count("Origin") != 1 || !own_origin(request.header("Origin"), port))
            return refusal{403, "forbidden"};
    }
    const std::string key = request.query_value("key");
    // An absent key reads as "", which is ruled out before the comparison.
    bool known = !key.empty() && same_secret(key, secret);
    // Every Cookie header is looked at: a browser may send several.
    for (const auto& [name, value] : request.headers) {
        // The header list keeps names as they were given, so the case is folded before comparing.
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // known is only ever set, never cleared, so a wrong cookie beside the right one, or beside
        // the right key, does no harm.
        if (lower == "cookie" && same_secret(cookie_value(value, studio_cookie_name), secret)) known = true;
    }
    if (!known) return refusal{403, "forbidden"};
    return std::nullopt;
}

}  // namespace reelpack
