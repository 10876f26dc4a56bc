/*
 * Implements a blocking HTTP/1.1 client on Boost.Beast. Every public request method fills an
 * Exchange and hands it to perform, which holds the mutex and calls attempt at most twice. attempt
 * opens or reuses the single kept Connection, writes the request head and body (whole, by length
 * from a provider, or chunked), then reads the reply with read_reply. Each asynchronous step runs
 * on the caller's thread through run, with a deadline per step. The connection is dropped after a
 * failure, a reply without keep-alive, or when keep-alive is off.
 */
#include "support/http_client.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace gw::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Milliseconds = std::chrono::milliseconds;

// The client's own I/O context, run on the calling thread while one operation is under way.
struct HttpClient::Connection {
    // One io_context per connection: run restarts and drains it for each operation, so no
    // background thread is needed.
    net::io_context io;
    beast::tcp_stream stream{io};
    // Holds bytes read past the end of one reply, so the next reply on a kept connection starts
    // from them.
    beast::flat_buffer buffer;
};

// One request as the caller gave it: a body in memory, or one a provider writes.
struct HttpClient::Exchange {
    std::string method;
    std::string path;
    Headers headers{};
    std::string body{};
    std::string content_type{};
    // The declared body length, used only together with `sized`.
    std::size_t size = 0;
    SizedProvider sized{};
    ChunkedProvider chunked{};
    // When set, reply body pieces go to it instead of into Response::body.
    BodyReceiver receiver{};
};

namespace {

// The size of the buffer the reply body is read into, one piece at a time.
constexpr std::size_t PIECE = 64 * 1024;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Runs one asynchronous operation on the calling thread until it completes or `limit` passes
// (the stream then closes itself and the operation fails).
template <class Start>
beast::error_code run(HttpClient::Connection& c, Milliseconds limit, Start&& start) {
    // would_block is what the caller sees if the completion handler never ran.
    beast::error_code result = net::error::would_block;
    // When the deadline passes, tcp_stream closes the socket and the pending operation completes
    // with a timeout error.
    c.stream.expires_after(limit);
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    // restart is needed because the context stopped when the previous run ran out of work; without
    // it, run would return at once.
    c.io.restart();
    c.io.run();
    return result;
}

bool connect_to(HttpClient::Connection& c, const std::string& host, int port, Milliseconds limit) {
    tcp::resolver resolver(c.io);
    beast::error_code ec;
    // Resolution is synchronous, so name lookup has no time limit of its own.
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) return false;
    if (run(c, limit, [&](auto handler) { c.stream.async_connect(endpoints, handler); }))
        return false;
    // Turning off Nagle keeps small writes such as chunk size lines from being held back; a
    // failure here is ignored.
    c.stream.socket().set_option(tcp::no_delay(true), ec);
    return true;
}

bool write_bytes(HttpClient::Connection& c, Milliseconds limit, const char* data,
                 std::size_t size) {
    return !run(c, limit, [&](auto handler) {
        net::async_write(c.stream, net::buffer(data, size), handler);
    });
}

// Lookup goes through HeaderNameLess, so "host" finds "Host".
bool has(const Headers& headers, const std::string& name) {
    return headers.count(name) > 0;
}

// The request line and header block, with the client's own headers where the caller gave none.
std::string request_head(const HttpClient::Exchange& x, const std::string& host, bool keep_alive) {
    Headers headers = x.headers;
    if (!has(headers, "Host")) headers.emplace("Host", host);
    // Only without keep-alive; with it, HTTP/1.1's default persistent connection applies.
    if (!keep_alive && !has(headers, "Connection")) headers.emplace("Connection", "close");
    if (!x.content_type.empty() && !has(headers, "Content-Type"))
        headers.emplace("Content-Type", x.content_type);
    // Chunked takes precedence over a length. Content-Length goes out for a sized body, a
    // non-empty body, or any POST, PUT or PATCH, so an empty POST says 0; a bodiless GET gets
    // none.
    if (x.chunked) {
        headers.emplace("Transfer-Encoding", "chunked");
    } else if (x.sized || !x.body.empty() || x.method == "POST" || x.method == "PUT" ||
               x.method == "PATCH") {
        // A sized exchange declares its `size`, not body.size().
        headers.emplace("Content-Length", std::to_string(x.sized ? x.size : x.body.size()));
    }
    std::string head = x.method + " " + x.path + " HTTP/1.1\r\n";
    // Headers come out in case-insensitive name order, the order of the Headers multimap.
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

std::string random_boundary() {
    // Sixteen random alphanumeric characters follow a fixed prefix; sizeof(ALNUM) - 1 leaves the
    // terminating NUL out of the choice.
    static const char ALNUM[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device random;
    std::string out = "GloamwickFormBoundary";
    for (int i = 0; i < 16; ++i) out += ALNUM[random() % (sizeof(ALNUM) - 1)];
    return out;
}

std::string form_body(const FormParts& parts, const std::string& boundary) {
    std::string body;
    for (const auto& part : parts) {
        // Each part is a delimiter line, Content-Disposition with the name and an optional
        // filename, an optional Content-Type, a blank line, then the content and CRLF; the closing
        // delimiter ends in "--".
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
        body += "\r\n";
        if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
        body += "\r\n" + part.content + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// Reads one reply; `got_nothing` tells whether not a byte of it came (a kept connection that
// the server had closed meanwhile).
Result read_reply(HttpClient::Connection& c, Milliseconds limit, bool head,
                  const BodyReceiver& receiver, bool& got_nothing, bool& keep_alive) {
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(boost::none);
    // A HEAD reply has no body whatever its Content-Length says, so the parser is told to skip it
    // instead of waiting for those bytes.
    if (head) parser.skip(true);
    const auto ec = run(c, limit, [&](auto handler) {
        http::async_read_header(c.stream, c.buffer, parser, handler);
    });
    // Taken before the error check: nothing at all received marks a kept connection the server had
    // closed, unlike a reply broken off midway.
    got_nothing = !parser.got_some();
    if (ec) return std::nullopt;
    Response res;
    res.status = parser.get().result_int();
    for (const auto& field : parser.get())
        res.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    std::vector<char> piece(PIECE);
    // Each pass points the body at the piece buffer; Beast lowers body().size by the bytes it
    // stored, so n is the buffer size minus what is left.
    while (!parser.is_done()) {
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        auto read = run(
            c, limit, [&](auto handler) { http::async_read(c.stream, c.buffer, parser, handler); });
        // need_buffer only means the piece buffer is full; it counts as success and the next pass
        // supplies the buffer again.
        if (read == http::error::need_buffer) read = {};
        if (read) return std::nullopt;
        const std::size_t n = piece.size() - parser.get().body().size;
        if (receiver) {
            if (n > 0 && !receiver(piece.data(), n)) return std::nullopt;
        } else {
            res.body.append(piece.data(), n);
        }
    }
    // Read only after the whole message, since it depends on the HTTP version and the Connection
    // header.
    keep_alive = parser.get().keep_alive();
    return res;
}

}  // namespace

// Compares character by character after ASCII lowercasing, so "Content-Type" and "content-type"
// are the same key; a shorter prefix orders first.
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

std::string Response::get_header_value(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// Once a send fails ok_ stays false, later writes are refused at once, and written_ counts only
// bytes that were sent.
bool DataSink::write(const char* data, std::size_t size) {
    if (!ok_) return false;
    ok_ = send_(data, size);
    if (ok_) written_ += size;
    return ok_;
}

HttpClient::HttpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

HttpClient::~HttpClient() = default;

Result HttpClient::Get(const std::string& path, const Headers& headers) {
    return send("GET", path, headers);
}

Result HttpClient::Get(const std::string& path, const BodyReceiver& receiver) {
    return perform(Exchange{.method = "GET", .path = path, .receiver = receiver});
}

Result HttpClient::Head(const std::string& path, const Headers& headers) {
    return send("HEAD", path, headers);
}

Result HttpClient::Delete(const std::string& path, const Headers& headers) {
    return send("DELETE", path, headers);
}

Result HttpClient::Post(const std::string& path, const std::string& body,
                        const std::string& content_type) {
    return send("POST", path, {}, body, content_type);
}

Result HttpClient::Post(const std::string& path, const FormParts& parts) {
    const std::string boundary = random_boundary();
    return send("POST", path, {}, form_body(parts, boundary),
                "multipart/form-data; boundary=" + boundary);
}

Result HttpClient::Post(const std::string& path, std::size_t size, const SizedProvider& provider,
                        const std::string& content_type) {
    return perform(Exchange{.method = "POST",
                            .path = path,
                            .content_type = content_type,
                            .size = size,
                            .sized = provider});
}

Result HttpClient::Post(const std::string& path, const ChunkedProvider& provider,
                        const std::string& content_type) {
    return perform(Exchange{
        .method = "POST", .path = path, .content_type = content_type, .chunked = provider});
}

Result HttpClient::Put(const std::string& path, const std::string& body,
                       const std::string& content_type) {
    return send("PUT", path, {}, body, content_type);
}

Result HttpClient::send(const std::string& method, const std::string& path, const Headers& headers,
                        const std::string& body, const std::string& content_type) {
    return perform(Exchange{.method = method,
                            .path = path,
                            .headers = headers,
                            .body = body,
                            .content_type = content_type});
}

Result HttpClient::perform(const Exchange& exchange) {
    // The lock makes callers on several threads take turns on the single connection.
    std::lock_guard hold(mutex_);
    bool retry = false;
    Result res = attempt(exchange, retry);
    // At most one resend, and only when attempt asks for it.
    if (retry) res = attempt(exchange, retry);
    return res;
}

// One try on the kept connection or a new one. `retry` is set when a kept connection turned out
// closed before any reply came and the request can be sent again as it was.
Result HttpClient::attempt(const Exchange& x, bool& retry) {
    retry = false;
    // Only a connection that existed before this request may lead to a resend.
    const bool reused = connection_ != nullptr;
    if (!reused) {
        connection_ = std::make_unique<Connection>();
        if (!connect_to(*connection_, host_, port_, connect_timeout_)) {
            connection_.reset();
            return std::nullopt;
        }
    }
    Connection& c = *connection_;
    // The Host header gets "host:port".
    const std::string head = request_head(x, host_ + ":" + std::to_string(port_), keep_alive_);

    DataSink sink;
    // Each chunked piece is framed as hex size, CRLF, the bytes, CRLF: a 300-byte piece goes out
    // as "12c\r\n", the bytes, "\r\n".
    sink.send_ = [&](const char* data, std::size_t size) {
        if (!x.chunked) return write_bytes(c, write_timeout_, data, size);
        if (size == 0) return true;  // an empty chunk would end the body
        char line[32];
        const int n = std::snprintf(line, sizeof line, "%zx\r\n", size);
        return write_bytes(c, write_timeout_, line, static_cast<std::size_t>(n)) &&
               write_bytes(c, write_timeout_, data, size) &&
               write_bytes(c, write_timeout_, "\r\n", 2);
    };
    bool abandoned = false;
    if (x.sized || x.chunked) {
        if (write_bytes(c, write_timeout_, head.data(), head.size())) {
            if (x.sized) {
                // The provider is called with the current offset and the bytes still due until it
                // has written `size` bytes, the sink fails, or it returns false.
                while (sink.ok_ && sink.written_ < x.size && !abandoned)
                    abandoned = !x.sized(sink.written_, x.size - sink.written_, sink);
            } else {
                while (sink.ok_ && !sink.done_ && !abandoned)
                    abandoned = !x.chunked(sink.written_, sink);
                // The zero-size chunk and empty trailer end the body; they go out only while the
                // sink is still good.
                if (sink.ok_ && !abandoned) write_bytes(c, write_timeout_, "0\r\n\r\n", 5);
            }
        }
    } else {
        // A failed write still reads on: the server may have answered before it closed.
        const std::array<net::const_buffer, 2> request{net::buffer(head), net::buffer(x.body)};
        // Head and body go out in one gathered write.
        run(c, write_timeout_, [&](auto handler) { net::async_write(c.stream, request, handler); });
    }
    // An abandoned body leaves the server mid-request, so the connection can't be reused and is
    // dropped.
    if (abandoned) {
        connection_.reset();
        return std::nullopt;
    }

    bool got_nothing = true;
    bool keep_alive = false;
    Result res =
        read_reply(c, read_timeout_, x.method == "HEAD", x.receiver, got_nothing, keep_alive);
    // Dropping it here makes the next attempt connect anew.
    if (!res || !keep_alive || !keep_alive_) connection_.reset();
    // Resend only when a reused connection gave no byte at all and the body is in memory; a
    // streamed body has already been handed out by its provider and can't be replayed.
    retry = !res && reused && got_nothing && !x.sized && !x.chunked;
    return res;
}

}  // namespace gw::test
