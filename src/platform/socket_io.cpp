/*
 * POSIX versions of the socket calls used by the connection loop: thin wrappers over poll, recv,
 * send and socket options that retry when a signal interrupts them and turn errors into -1.
 * socket_poll is the loop's shared wait. SocketWaker adds one more descriptor to it, a nonblocking
 * Unix socket pair whose read end becomes readable after signal() and stays readable until clear()
 * empties it. The waker's wait_handle() is meant to sit in the PollItem list beside the client
 * sockets.
 */
#include "platform/socket_io.h"

#ifndef _WIN32

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace gw::platform {

int socket_wait(SocketHandle sock, bool for_write, int timeout_ms) {
    pollfd pfd{sock, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int rc = ::poll(&pfd, 1, timeout_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return -1;
        // A ready result that carries POLLERR or POLLNVAL counts as a socket error, not as
        // readable or writable.
        if (rc > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return -1;
        return rc > 0 ? 1 : 0;
    }
}

int socket_poll(std::vector<PollItem>& items, int timeout_ms) {
    std::vector<pollfd> fds(items.size());
    // Every item is polled for input only; socket_poll has no write mode.
    for (std::size_t i = 0; i < items.size(); ++i) fds[i] = pollfd{items[i].sock, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(fds.data(), fds.size(), timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // POLLHUP counts as ready so that the caller's next recv sees the close as 0 instead of
        // going on waiting.
        items[i].ready = (fds[i].revents & (POLLIN | POLLHUP)) != 0;
        items[i].failed = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
    }
    return rc;
}

long socket_recv(SocketHandle sock, char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(sock, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

long socket_send(SocketHandle sock, const char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::send(sock, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

long socket_send_within(SocketHandle sock, const char* data, std::size_t size, int timeout_ms) {
    for (;;) {
        // MSG_DONTWAIT makes this one send nonblocking even on a blocking socket, so a send that
        // fits goes out without a poll first.
        const ssize_t n = ::send(sock, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // Time-out and socket error both give -1. Once there is room the loop sends again, and a
        // further EAGAIN waits again for the full timeout_ms.
        if (socket_wait(sock, true, timeout_ms) <= 0) return -1;
    }
}

void socket_set_backlog(SocketHandle listener, int backlog) {
    ::listen(listener, backlog);
}

void socket_no_delay(SocketHandle sock) {
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void socket_shutdown_send(SocketHandle sock) {
    ::shutdown(sock, SHUT_WR);
}

// Shutting down before closing ends the connection for the peer even when another descriptor still
// refers to the same socket.
void socket_close(SocketHandle sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

void socket_address(SocketHandle sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    // On failure ip and port keep whatever values the caller gave them.
    if (rc != 0) return;
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv,
                      sizeof(serv), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

// Both ends are nonblocking: signal() must not block when the pair is full, and clear() must stop
// once the pair is empty.
SocketWaker::SocketWaker() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("cannot create the connection loop's wake-up pair");
    read_end_ = ends[0];
    write_end_ = ends[1];
    ::fcntl(read_end_, F_SETFL, ::fcntl(read_end_, F_GETFL) | O_NONBLOCK);
    ::fcntl(write_end_, F_SETFL, ::fcntl(write_end_, F_GETFL) | O_NONBLOCK);
}

SocketWaker::~SocketWaker() {
    ::close(read_end_);
    ::close(write_end_);
}

// A full pipe already holds a wake-up: a failed send loses nothing.
void SocketWaker::signal() {
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::send(write_end_, &one, 1, MSG_NOSIGNAL);
}

// Reads until recv gives 0 or -1. On the nonblocking read end an empty pair gives -1 with EAGAIN,
// and that ends the loop.
void SocketWaker::clear() {
    char sink[256];
    while (::recv(read_end_, sink, sizeof(sink), 0) > 0) {
    }
}

}  // namespace gw::platform

#endif
