/*
 * Windows forms of the IPv4 helpers: resolve_ipv4, a connect with a time limit, a bind test and a
 * bind to a system-chosen port. Winsock is started once per process by start_sockets, which
 * Socket's constructor and resolve_ipv4 both call before any other socket call. make_address
 * resolves host and port into a sockaddr_in, and Socket closes its handle on scope exit.
 */
#include "platform/net.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <mutex>
#include <stdexcept>

namespace gw::platform {

namespace {

// The socket library is started once for the process, before the first socket.
void start_sockets() {
    // call_once makes concurrent first callers wait for a single WSAStartup; later calls return at
    // once.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

class Socket {
  public:
    // The comma operator runs start_sockets before socket() in the same initializer, so even the
    // process's first Socket finds Winsock started.
    Socket() : s_((start_sockets(), ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return s_; }

  private:
    SOCKET s_;
};

std::optional<sockaddr_in> make_address(const std::string& host, long long port) {
    // Out-of-range ports are refused before the 16-bit cast could wrap them.
    if (port < 0 || port > 65535) return std::nullopt;
    auto ip = resolve_ipv4(host);
    if (!ip) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    if (::inet_pton(AF_INET, ip->c_str(), &addr.sin_addr) != 1) return std::nullopt;
    return addr;
}

std::string last_error_text() {
    return "socket error " + std::to_string(::WSAGetLastError());
}

}  // namespace

std::optional<std::string> resolve_ipv4(const std::string& host) {
    // inet_pton and getaddrinfo are Winsock calls too, so resolving before any Socket exists also
    // needs the startup.
    start_sockets();
    in_addr literal{};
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
    if (sock.get() == INVALID_SOCKET) return false;
    u_long nonblocking = 1;
    if (::ioctlsocket(sock.get(), FIONBIO, &nonblocking) != 0) return false;
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0)
        return true;
    // WSAEWOULDBLOCK on a nonblocking connect means it is still under way; any other error is a
    // failure.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    WSAPOLLFD pfd{sock.get(), POLLWRNORM, 0};
    // Example: 0.25 s gives 250 ms.
    const int ready = ::WSAPoll(&pfd, 1, static_cast<int>(timeout_seconds * 1000.0));
    if (ready <= 0) return false;
    int error = 0;
    int len = sizeof error;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0)
        return false;
    // The connect counts as accepted only when SO_ERROR is zero and the poll reported neither an
    // error nor a hang-up.
    return error == 0 && !(pfd.revents & (POLLERR | POLLHUP));
}

// Exclusive use: without it Windows would let the bind succeed over another program's listener
// that set address reuse.
bool can_bind(const std::string& host, long long port) {
    auto addr = make_address(host, port);
    if (!addr) return false;
    Socket sock;
    if (sock.get() == INVALID_SOCKET) return false;
    const BOOL on = TRUE;
    ::setsockopt(sock.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    return ::bind(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
}

int bind_any_port(const std::string& host) {
    // Port 0 lets the system choose; getsockname reads the choice. The socket closes on return, so
    // the port is not kept.
    auto addr = make_address(host, 0);
    if (!addr) throw std::runtime_error("cannot resolve host " + host + " to an IPv4 address");
    Socket sock;
    if (sock.get() == INVALID_SOCKET) throw std::runtime_error("socket: " + last_error_text());
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        throw std::runtime_error("cannot bind " + host + ": " + last_error_text());
    sockaddr_in bound{};
    int len = sizeof bound;
    if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        throw std::runtime_error("getsockname: " + last_error_text());
    return ntohs(bound.sin_port);
}

}  // namespace gw::platform
