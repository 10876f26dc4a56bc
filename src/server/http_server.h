#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "server/route_table.h"

namespace gw {

// The HTTP server of the program, on Boost.Beast over Asio: a few I/O threads watch every
// connection and parse header blocks; a request goes to a worker only once its header block has
// arrived, so idle keep-alive connections and clients that send their headers slowly hold no
// thread. Header blocks are bounded in size, lines and time (431, 408); a request body must keep
// arriving at a modest rate. A connection whose request body was not read to its end (a refused
// request, a handler that failed before reading) is closed after the reply, once a bounded
// amount of the unread body has been read and dropped so that the client gets to see the reply;
// unread body bytes are never taken for a further request. Uploads run in a bounded share of
// the workers, so that short requests always find one.
struct ConnectionTimings {
    // Every header block must be complete this long after its first byte arrived (else 408).
    std::chrono::milliseconds header_deadline{10'000};
    // A kept-alive connection without a new request is closed after this long.
    std::chrono::milliseconds idle_close{5'000};
    // A body may take `body_grace` plus one second for every `min_body_rate` bytes received.
    std::chrono::milliseconds body_grace{10'000};
    std::uint64_t min_body_rate = 16 * 1024;
};

class HttpServer {
  public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Before listening; tests shorten the waits.
    void set_timings(const ConnectionTimings& timings);

    bool bind_to_port(const std::string& host, int port);
    // Binds a port the system picks; gives it, or -1.
    int bind_to_any_port(const std::string& host);
    // Serves on the calling thread (one of the I/O threads) until stop(); the requests being
    // served are finished first.
    bool listen_after_bind();
    bool listen(const std::string& host, int port);
    // From any thread: stops accepting, closes the connections that wait for a request.
    void stop();
    bool is_running() const;

    // The routes, the upload routes' declared-size limits and the filters (a Router fills it
    // in before the server listens).
    RouteTable table;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace gw
