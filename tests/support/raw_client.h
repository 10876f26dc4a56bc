#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace gw::test {

// A raw loopback connection for tests that send what an HTTP client library never would
// (half a header, a trickled body), closed when it ends.
class RawClient {
  public:
    explicit RawClient(int port) : sock_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = ::connect(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { ::close(sock_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Sends all of `bytes`; false when the connection failed first.
    bool send(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(sock_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool readable(int timeout_ms) {
        pollfd pfd{sock_, POLLIN, 0};
        return ::poll(&pfd, 1, timeout_ms) > 0;
    }
    // What arrives until `wanted` is in it, the server closes, or `timeout_ms` pass without data.
    std::string receive(int timeout_ms = 5000, const std::string& wanted = "") {
        std::string out;
        char buf[8192];
        while (wanted.empty() || out.find(wanted) == std::string::npos) {
            if (!readable(timeout_ms)) break;
            const ssize_t n = ::recv(sock_, buf, sizeof(buf), 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    bool closed_by_server() const { return closed_; }

  private:
    int sock_;
    bool connected_ = false;
    bool closed_ = false;
};

}  // namespace gw::test
