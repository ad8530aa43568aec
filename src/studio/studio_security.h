// The studio's checks of who is asking: the secret that the first address
// carries, the cookie that keeps it, the Host header that names the
// loopback address and port (against DNS rebinding) and the Origin of a
// request that changes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "studio/studio_http.h"

namespace reelpack {

inline constexpr const char* studio_cookie_name = "reelpack_studio";

// 32 random bytes from the system, as 64 lowercase hex digits; nothing when
// the system gives no random bytes.
std::optional<std::string> make_studio_secret();

// a == b, in a time that depends on their lengths only.
bool same_secret(const std::string& a, const std::string& b);

// The value of the cookie called name in a Cookie header ("" when none).
std::string cookie_value(const std::string& header, const std::string& name);

// The Host header is the loopback address with the port: "127.0.0.1:PORT",
// "localhost:PORT" or "[::1]:PORT".
bool loopback_host(const std::string& host, int port);

// The Origin header is the page's own: "http://" + one of the hosts above.
bool own_origin(const std::string& origin, int port);

// Why request may not be answered (its status and text), or nothing when
// it may: one Host, the loopback one; for POST and DELETE one Origin, the
// page's own; and the secret, by the cookie or by ?key=.
struct refusal {
    int status;
    std::string text;
};
std::optional<refusal> refuse_request(const http_request& request, const std::string& secret, int port);

}  // namespace reelpack
