// The studio's HTTP server, in words of its own: cpp-httplib does the
// sockets, the parsing and the threads, in studio_http.cpp alone (the one
// file that includes it); the studio sees a request and answers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace reelpack {

struct http_request {
    std::string method;  // "GET", "HEAD", "POST", "DELETE"
    std::string path;    // decoded, without the query
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the header called name (any case), "" when absent; and
    // how often it is given.
    std::string header(const std::string& name) const;
    std::size_t header_count(const std::string& name) const;
    // The value of the query parameter name, "" when absent.
    std::string query_value(const std::string& name) const;

    // Reads the body in pieces as they arrive, handing each to take, which
    // returns false to stop; false when the body could not be read whole
    // (or take stopped). Not for GET; at most once.
    std::function<bool(const std::function<bool(const char*, std::size_t)>& take)> read_body;
};

struct http_response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When not empty: the body is this file's bytes (of size file_size),
    // sent in pieces as the client takes them.
    std::string file;
    std::uint64_t file_size = 0;
};

using http_handler = std::function<http_response(http_request&)>;

class http_server {
public:
    // Requests with a body larger than body_limit are refused (413) before
    // the handler sees them, when their length is given.
    http_server(http_handler handler, std::uint64_t body_limit);
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;

    // Binds to 127.0.0.1 at port (0: a free one) and returns the port;
    // 0 when it cannot.
    int bind_loopback(int port);
    // Serves until stop(); for a thread of its own.
    void serve();
    // serve() has begun and not ended: stop() now ends it.
    bool serving() const;
    // Ends serve(): no new connection, those open finished. Ends nothing
    // before serve() has begun.
    void stop();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace reelpack
