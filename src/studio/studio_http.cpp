// The one file that includes cpp-httplib (third_party/cpp-httplib), with
// TLS, brotli and zlib off: plain HTTP on the loopback address.
#include "studio/studio_http.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "files/input_file.h"

namespace reelpack {

namespace {

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

http_request request_of(const httplib::Request& req) {
    http_request request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params) request.query.emplace_back(name, value);
    for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
    return request;
}

void answer(httplib::Response& res, const http_response& response) {
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    if (response.file.empty()) {
        res.set_content(response.body, response.content_type);
        return;
    }
    // The file is opened now, so that a file that cannot be read is a 404
    // rather than half an answer.
    auto file = std::make_shared<input_file>(response.file);
    const std::uint64_t size = std::min(response.file_size, file->size());
    res.set_content_provider(static_cast<std::size_t>(size), response.content_type,
                             [file, size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::vector<std::uint8_t> piece(std::min<std::size_t>(length, 1 << 16));
                                 if (offset >= size) return false;
                                 const std::size_t count =
                                     static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - offset));
                                 try {
                                     file->read_at(offset, piece.data(), count);
                                 } catch (...) {
                                     return false;
                                 }
                                 return sink.write(reinterpret_cast<const char*>(piece.data()), count);
                             });
}

}  // namespace

std::string http_request::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return "";
}

std::size_t http_request::header_count(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& header) { return same_name(header.first, name); }));
}

std::string http_request::query_value(const std::string& name) const {
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return "";
}

struct http_server::impl {
    httplib::Server server;
    http_handler handler;
};

http_server::http_server(http_handler handler, std::uint64_t body_limit) : impl_(std::make_unique<impl>()) {
    impl_->handler = std::move(handler);
    httplib::Server& server = impl_->server;
    // One request a connection: a request refused before its body was read
    // leaves nothing behind on the connection for the next one.
    server.set_keep_alive_max_count(1);
    server.set_payload_max_length(static_cast<std::size_t>(body_limit));
#ifndef _WIN32
    // httplib would set SO_REUSEPORT here, which lets another program of
    // the user's bind the same port and take some of the connections; the
    // address alone is reused. (On Windows its own SO_EXCLUSIVEADDRUSE
    // stays.)
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
#endif
    // Only the methods that the studio answers; the others are refused
    // before their body is read.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "HEAD" || req.method == "POST" || req.method == "DELETE")
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 405;
        res.set_content("{\"error\":\"method not allowed\"}", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        http_request request = request_of(req);
        request.read_body = [](const std::function<bool(const char*, std::size_t)>&) { return true; };
        answer(res, impl_->handler(request));
    });
    auto with_body = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        http_request request = request_of(req);
        bool read = false;
        request.read_body = [&](const std::function<bool(const char*, std::size_t)>& take) {
            if (read) return false;
            read = true;
            return reader([&](const char* data, std::size_t length) { return take(data, length); });
        };
        http_response response = impl_->handler(request);
        answer(res, response);
    };
    server.Post(".*", with_body);
    server.Delete(".*", with_body);
}

http_server::~http_server() = default;

int http_server::bind_loopback(int port) {
    if (port == 0) {
        const int bound = impl_->server.bind_to_any_port("127.0.0.1");
        return bound > 0 ? bound : 0;
    }
    return impl_->server.bind_to_port("127.0.0.1", port) ? port : 0;
}

void http_server::serve() { impl_->server.listen_after_bind(); }

bool http_server::serving() const { return impl_->server.is_running(); }

void http_server::stop() { impl_->server.stop(); }

}  // namespace reelpack
