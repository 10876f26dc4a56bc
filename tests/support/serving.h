#pragma once
#include <chrono>
#include <thread>

#include "server/http_server.h"

namespace gw::test {

// A bare HttpServer, its routes registered, served on a loopback port the system picks on a
// thread of its own until destruction. The port is 0 when none could be bound.
class Serving {
  public:
    explicit Serving(HttpServer& server) : server_(server) {
        const int port = server_.bind_to_any_port("127.0.0.1");
        if (port <= 0) return;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        port_ = port;
    }
    ~Serving() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

    int port() const { return port_; }

  private:
    HttpServer& server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace gw::test
