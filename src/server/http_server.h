#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <httplib.h>

#include "server/route_table.h"

namespace gw {

// The HTTP server of the program: httplib's request parsing, with a connection loop of our own,
// answering from a route table of the server's own request and reply types. One thread watches
// every open connection and hands a request to a worker only once its whole header block has
// arrived, so idle keep-alive connections and clients that send their headers slowly hold no
// worker. Header blocks are bounded in size, lines and time (431, 408); a request body must keep
// arriving at a modest rate. A connection whose request body was not read to its end (a refused
// request, a handler that failed before reading, a GET with a body, a doubtful Content-Length) is
// closed after the reply, once a bounded amount of the unread body has been read and dropped so
// that the client gets to see the reply; unread body bytes are never taken for a further request.
struct ConnectionTimings {
    // Every header block must be complete this long after its first byte arrived (else 408).
    std::chrono::milliseconds header_deadline{10'000};
    // A kept-alive connection without a new request is closed after this long.
    std::chrono::milliseconds idle_close{5'000};
    // A body may take `body_grace` plus one second for every `min_body_rate` bytes received.
    std::chrono::milliseconds body_grace{10'000};
    std::uint64_t min_body_rate = 16 * 1024;
};

class HttpServer : public httplib::Server {
  public:
    HttpServer();
    ~HttpServer() override;

    // Before listening; tests shorten the waits.
    void set_timings(const ConnectionTimings& timings);

    // Bind like httplib's and then let the socket queue more connections than httplib's 5 (they
    // hide the base versions). Done on the binding thread, before the listener thread starts, so
    // that a stop() closing the socket never races with it.
    bool bind_to_port(const std::string& host, int port, int socket_flags = 0);
    int bind_to_any_port(const std::string& host, int socket_flags = 0);
    // These run the connection loop around httplib's listener (they hide the base versions).
    bool listen_after_bind();
    bool listen(const std::string& host, int port, int socket_flags = 0);

    // The routes, the upload routes' declared-size limits and the filters (a Router fills it
    // in before the server listens).
    RouteTable table;

    struct Loop;
    struct Connection;

  private:
    friend struct Loop;
    bool process_and_close_socket(socket_t sock) override;
    void serve(std::unique_ptr<Connection> conn);
    bool await_next_request(Connection& conn);
    void serve_routed(const httplib::Request& hreq, httplib::Response& hres,
                      const httplib::ContentReader* reader);

    ConnectionTimings timings_;

    std::unique_ptr<Loop> loop_;
};

}  // namespace gw
