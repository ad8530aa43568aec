/*
 * Tests the secret, its comparison, the cookie parser and the host and origin checks one by one,
 * then refuse_request, which puts them together. The last test builds its requests by hand with
 * the request helper, so no server or socket is involved. An empty optional from refuse_request
 * means that the request may be answered, so EXPECT_FALSE there stands for acceptance.
 */
#include "studio/studio_security.h"

#include <gtest/gtest.h>

namespace {

using namespace reelpack;

TEST(StudioSecurity, SecretsAreSixtyFourHexDigitsAndDiffer) {
    const std::optional<std::string> a = make_studio_secret();
    const std::optional<std::string> b = make_studio_secret();
    // Both must hold a value before they are dereferenced below; ASSERT ends the test here if the
    // system gave no random bytes.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
    EXPECT_NE(*a, *b);
}

// The wrong values are empty, one character short, one too long, different only at the last or the
// first character, and different only in case. A comparison that stopped at the shorter length
// would take the 63 and 65 character ones.
TEST(StudioSecurity, ComparesSecretsWhole) {
    const std::string secret(64, 'a');
    EXPECT_TRUE(same_secret(secret, secret));
    for (const std::string& other : {std::string(), std::string(63, 'a'), std::string(65, 'a'),
                                     std::string(63, 'a') + "b", "b" + std::string(63, 'a'), std::string(64, 'A')})
        EXPECT_FALSE(same_secret(other, secret)) << other;
}

TEST(StudioSecurity, FindsTheCookieByItsWholeName) {
    EXPECT_EQ(cookie_value("reelpack_studio=abc", "reelpack_studio"), "abc");
    EXPECT_EQ(cookie_value("a=1; reelpack_studio=abc; b=2", "reelpack_studio"), "abc");
    // The name sought is the tail of one cookie's name and the start of the other's, so a plain
    // substring search would fail here.
    EXPECT_EQ(cookie_value("xreelpack_studio=abc; reelpack_studiox=def", "reelpack_studio"), "");
    EXPECT_EQ(cookie_value("", "reelpack_studio"), "");
}

TEST(StudioSecurity, TakesOnlyTheLoopbackHostWithThePort) {
    struct host_case {
        const char* host;
        bool accepted;
    };
    // The near misses matter most: port 80 is a prefix of 8080 and 80800 begins with it, and other
    // names only begin or end like a loopback one.
    const host_case cases[] = {
        {"127.0.0.1:8080", true},       {"localhost:8080", true},        {"[::1]:8080", true},
        {"127.0.0.1", false},           {"127.0.0.1:80", false},         {"127.0.0.1:80800", false},
        {"evil.example:8080", false},   {"localhost.evil:8080", false},  {"127.0.0.2:8080", false},
        {"x127.0.0.1:8080", false},     {"", false},                     {"LOCALHOST:8080", false},
    };
    for (const host_case& c : cases) EXPECT_EQ(loopback_host(c.host, 8080), c.accepted) << c.host;
    EXPECT_TRUE(own_origin("http://127.0.0.1:8080", 8080));
    EXPECT_TRUE(own_origin("http://localhost:8080", 8080));
    for (const char* origin : {"https://127.0.0.1:8080", "null", "http://127.0.0.1:8081", "http://evil.example:8080",
                               "http://127.0.0.1:8080/", ""})
        EXPECT_FALSE(own_origin(origin, 8080)) << origin;
}

// Builds a request with only what refuse_request reads, plus a fixed path that it doesn't look at.
// read_body stays empty and must not be called.
http_request request(const std::string& method, std::vector<std::pair<std::string, std::string>> headers,
                     std::vector<std::pair<std::string, std::string>> query = {}) {
    http_request r;
    r.method = method;
    r.path = "/api/state";
    r.headers = std::move(headers);
    r.query = std::move(query);
    return r;
}

TEST(StudioSecurity, RefusesWhatLacksTheSecretTheHostOrTheOrigin) {
    const std::string secret(64, 'c');
    const std::string cookie = "reelpack_studio=" + secret;
    EXPECT_FALSE(refuse_request(request("GET", {{"Host", "127.0.0.1:9"}, {"Cookie", cookie}}), secret, 9));
    // The key in the query is enough without any cookie.
    EXPECT_FALSE(refuse_request(request("GET", {{"Host", "127.0.0.1:9"}}, {{"key", secret}}), secret, 9));
    EXPECT_FALSE(refuse_request(
        request("POST", {{"Host", "127.0.0.1:9"}, {"Cookie", cookie}, {"Origin", "http://127.0.0.1:9"}}), secret, 9));
    // Header names come in mixed case here, and the secret is in the second of two cookie headers,
    // so both the case folding and the walk through all headers are needed.
    EXPECT_FALSE(refuse_request(request("GET", {{"host", "localhost:9"}, {"cookie", "a=b"}, {"COOKIE", cookie}}), secret, 9));
    // Each request fails in one respect only, with the rest in order, so each entry tests one
    // check: a missing or wrong secret, a key cut to 63 digits, a Host that is absent, foreign or
    // doubled, and an Origin that is absent, foreign or doubled.
    const http_request refused[] = {
        request("GET", {{"Host", "127.0.0.1:9"}}),
        request("GET", {{"Host", "127.0.0.1:9"}, {"Cookie", "reelpack_studio=" + std::string(64, 'd')}}),
        request("GET", {{"Host", "127.0.0.1:9"}}, {{"key", secret.substr(1)}}),
        request("GET", {{"Cookie", cookie}}),
        request("GET", {{"Host", "evil:9"}, {"Cookie", cookie}}),
        request("GET", {{"Host", "127.0.0.1:9"}, {"Host", "evil:9"}, {"Cookie", cookie}}),
        request("POST", {{"Host", "127.0.0.1:9"}, {"Cookie", cookie}}),
        request("DELETE", {{"Host", "127.0.0.1:9"}, {"Cookie", cookie}, {"Origin", "http://evil:9"}}),
        request("POST",
                {{"Host", "127.0.0.1:9"}, {"Cookie", cookie}, {"Origin", "http://127.0.0.1:9"}, {"Origin", "null"}}),
    };
    for (const http_request& r : refused) {
        const std::optional<refusal> answer = refuse_request(r, secret, 9);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403);
        EXPECT_EQ(answer->text, "forbidden");
    }
}

}  // namespace
