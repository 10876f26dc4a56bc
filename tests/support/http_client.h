#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gw::test {

// Header names compare without case.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;

struct Response {
    int status = 0;
    Headers headers;
    std::string body;

    // The first value of a header, empty when absent.
    std::string get_header_value(const std::string& name) const;
    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    std::size_t get_header_value_count(const std::string& name) const {
        return headers.count(name);
    }
};
// A reply, or none when the exchange failed (refused, reset, timed out, not HTTP).
using Result = std::optional<Response>;

// One part of a multipart/form-data body; a file part has a filename.
struct FormPart {
    std::string name;
    std::string content;
    std::string filename;
    std::string content_type;
};
using FormParts = std::vector<FormPart>;

// Where a streamed body's provider writes its pieces.
class DataSink {
  public:
    // Sends the bytes at once; false once the connection has failed.
    bool write(const char* data, std::size_t size);
    // A body of unknown length is complete.
    void done() { done_ = true; }

  private:
    friend class HttpClient;
    std::function<bool(const char*, std::size_t)> send_;
    std::size_t written_ = 0;
    bool ok_ = true;
    bool done_ = false;
};
// Writes from `offset` (`length` bytes are still due) into the sink; false abandons the request.
using SizedProvider = std::function<bool(std::size_t offset, std::size_t length, DataSink& sink)>;
// Writes from `offset` into the sink and calls done() after the last piece.
using ChunkedProvider = std::function<bool(std::size_t offset, DataSink& sink)>;
// Takes a piece of the reply body instead of keeping it; false abandons the reply.
using BodyReceiver = std::function<bool(const char* data, std::size_t size)>;

// A synchronous HTTP/1.1 client for tests and benchmarks. Without keep-alive every request has
// a connection of its own; with it, one connection serves request after request and is opened
// again when the server closed it. Redirects are not followed. The time limits apply to each
// connect, each write and each read. Requests from several threads take turns.
class HttpClient {
  public:
    HttpClient(std::string host, int port);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void set_keep_alive(bool on) { keep_alive_ = on; }
    void set_connect_timeout(std::chrono::milliseconds limit) { connect_timeout_ = limit; }
    void set_read_timeout(std::chrono::milliseconds limit) { read_timeout_ = limit; }
    void set_write_timeout(std::chrono::milliseconds limit) { write_timeout_ = limit; }

    // Headers given replace the client's own of that name (Host, Connection, Content-Type).
    Result Get(const std::string& path, const Headers& headers = {});
    Result Get(const std::string& path, const BodyReceiver& receiver);
    Result Head(const std::string& path, const Headers& headers = {});
    Result Delete(const std::string& path, const Headers& headers = {});
    Result Post(const std::string& path, const std::string& body = "",
                const std::string& content_type = "");
    Result Post(const std::string& path, const FormParts& parts);
    // A body of `size` bytes that the provider writes as it goes.
    Result Post(const std::string& path, std::size_t size, const SizedProvider& provider,
                const std::string& content_type);
    // A body of unknown length, sent in chunks.
    Result Post(const std::string& path, const ChunkedProvider& provider,
                const std::string& content_type);
    Result Put(const std::string& path, const std::string& body, const std::string& content_type);
    // Any method, also one the server knows nothing of.
    Result send(const std::string& method, const std::string& path, const Headers& headers = {},
                const std::string& body = "", const std::string& content_type = "");

    struct Connection;
    struct Exchange;

  private:
    Result perform(const Exchange& exchange);
    Result attempt(const Exchange& exchange, bool& retry);

    std::string host_;
    int port_;
    bool keep_alive_ = false;
    std::chrono::milliseconds connect_timeout_{10'000};
    std::chrono::milliseconds read_timeout_{300'000};
    std::chrono::milliseconds write_timeout_{60'000};
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace gw::test
