/*
 * Gives IPv4 name resolution and three probes on IPv4 TCP sockets: a connect with a time limit, a
 * bind test, and a bind that asks the system for a free port. Each probe turns host and port into
 * a sockaddr_in through make_address, which resolves with resolve_ipv4, and uses a Socket that
 * closes its descriptor on scope exit.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gw::platform {

namespace {

// Owns one IPv4 stream socket, created close-on-exec so spawned programs do not inherit it; fd()
// is negative when creation failed.
class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::optional<sockaddr_in> make_address(const std::string& host, long long port) {
    // Out-of-range ports are refused before the cast to 16 bits, which would wrap them, e.g. 65536
    // to 0.
    if (port < 0 || port > 65535) return std::nullopt;
    auto ip = resolve_ipv4(host);
    if (!ip) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, ip->c_str(), &addr.sin_addr) != 1) return std::nullopt;
    return addr;
}

}  // namespace

std::optional<std::string> resolve_ipv4(const std::string& host) {
    in_addr literal{};
    // A dotted literal is returned unchanged with no lookup; a name gives its first IPv4 answer
    // only.
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) return host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const auto* addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok) return std::nullopt;
    return std::string(text);
}

bool tcp_connect(const std::string& host, long long port, double timeout_seconds) {
    auto addr = make_address(host, port);
    if (!addr) return false;
    Socket sock;
    if (sock.fd() < 0) return false;
    const int flags = ::fcntl(sock.fd(), F_GETFL, 0);
    // Nonblocking, so connect returns at once with EINPROGRESS and the wait is bounded by poll
    // instead.
    if (flags < 0 || ::fcntl(sock.fd(), F_SETFL, flags | O_NONBLOCK) < 0) return false;
    if (::connect(sock.fd(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0)
        return true;
    if (errno != EINPROGRESS) return false;
    pollfd pfd{sock.fd(), POLLOUT, 0};
    // Example: 1.5 s gives 1500 ms; an interrupted poll starts the full wait again.
    const int wait_ms = static_cast<int>(timeout_seconds * 1000.0);
    int ready;
    do {
        ready = ::poll(&pfd, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = 0;
    socklen_t len = sizeof error;
    // Writability only means the attempt finished; SO_ERROR tells whether it succeeded or was
    // refused.
    if (::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &error, &len) < 0) return false;
    return error == 0;
}

bool can_bind(const std::string& host, long long port) {
    auto addr = make_address(host, port);
    if (!addr) return false;
    Socket sock;
    if (sock.fd() < 0) return false;
    // Here address reuse only lets the bind past connections of an earlier run still in TIME_WAIT;
    // a listener on the port still makes it fail. (On Windows the option would let the bind
    // succeed over a live listener, so the Windows probe binds without it.)
    const int on = 1;
    if (::setsockopt(sock.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
    return ::bind(sock.fd(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
}

int bind_any_port(const std::string& host) {
    // Port 0 lets the system pick a free port, which getsockname reads back. The socket closes on
    // return, so the port was free but is not held.
    auto addr = make_address(host, 0);
    if (!addr) throw std::runtime_error("cannot resolve host " + host + " to an IPv4 address");
    Socket sock;
    if (sock.fd() < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (::bind(sock.fd(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        throw std::runtime_error("cannot bind " + host + ": " + std::strerror(errno));
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        throw std::runtime_error(std::string("getsockname: ") + std::strerror(errno));
    return ntohs(bound.sin_port);
}

}  // namespace gw::platform
