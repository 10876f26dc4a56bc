#include "server/http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/numfmt.h"
#include "common/text.h"

namespace gw {

namespace {

constexpr size_t READ_BUFFER = 16 * 1024;
constexpr size_t KEEP_ALIVE_REQUESTS = 1000;
constexpr int POLL_SLICE_MS = 50;

// What the keep-alive loop learns about the request being served on this thread.
struct ConnectionState {
    bool parsed = false;        // request line and headers were read
    bool body_pending = false;  // a body was declared and is still unread
    bool doubtful = false;      // framing we do not trust: close after the reply
};

thread_local ConnectionState* current_state = nullptr;

int wait_for(int sock, short events, int timeout_ms) {
    pollfd pfd{sock, events, 0};
    for (;;) {
        const int rc = ::poll(&pfd, 1, timeout_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc > 0 && (pfd.revents & (POLLERR | POLLNVAL))) return -1;
        return rc;
    }
}

int to_ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

void address_of(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv,
                      sizeof(serv), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

// One buffered stream per connection, kept across its requests.
class SocketStream : public httplib::Stream {
public:
    SocketStream(int sock, int read_ms, int write_ms)
        : sock_(sock), read_ms_(read_ms), write_ms_(write_ms), buffer_(READ_BUFFER) {}

    bool is_readable() const override {
        return off_ < len_ || wait_for(sock_, POLLIN, read_ms_) > 0;
    }
    bool is_writable() const override { return wait_for(sock_, POLLOUT, write_ms_) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (off_ < len_) {
            const size_t n = std::min(size, len_ - off_);
            std::memcpy(ptr, buffer_.data() + off_, n);
            off_ += n;
            return static_cast<ssize_t>(n);
        }
        if (wait_for(sock_, POLLIN, read_ms_) <= 0) return -1;
        if (size >= buffer_.size()) return receive(ptr, size);
        const ssize_t got = receive(buffer_.data(), buffer_.size());
        if (got <= 0) return got;
        len_ = static_cast<size_t>(got);
        off_ = std::min(size, len_);
        std::memcpy(ptr, buffer_.data(), off_);
        return static_cast<ssize_t>(off_);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // Waits up to `timeout_sec` for the next request; gives up early when the server stops.
    bool wait_for_request(time_t timeout_sec, const std::atomic<socket_t>& listener) const {
        if (off_ < len_) return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_sec);
        while (listener != INVALID_SOCKET) {
            const int rc = wait_for(sock_, POLLIN, POLL_SLICE_MS);
            if (rc < 0) return false;
            if (rc > 0) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        return false;
    }

private:
    ssize_t receive(char* ptr, size_t size) {
        for (;;) {
            const ssize_t n = ::recv(sock_, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    int sock_;
    int read_ms_;
    int write_ms_;
    std::vector<char> buffer_;
    size_t off_ = 0;
    size_t len_ = 0;
};

// Reads the body framing of a parsed request: which requests carry a body, and which framing
// is too doubtful to keep the connection open afterwards.
void note_framing(const httplib::Request& req, ConnectionState& state) {
    state.parsed = true;
    const size_t lengths = req.get_header_value_count("Content-Length");
    const bool chunked = req.has_header("Transfer-Encoding");
    if (chunked) {
        state.body_pending = true;
        if (lengths > 0 ||
            to_lower(trim(req.get_header_value("Transfer-Encoding"))) != "chunked")
            state.doubtful = true;
        return;
    }
    if (lengths == 0) return;
    const auto declared = parse_int(trim(req.get_header_value("Content-Length")));
    if (lengths > 1 || !declared || *declared < 0) {
        state.body_pending = true;
        state.doubtful = true;
    } else if (*declared > 0) {
        state.body_pending = true;
    }
}

}  // namespace

HttpServer::HttpServer() {
    set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
}

void HttpServer::mark_body_consumed() {
    if (current_state) current_state->body_pending = false;
}

bool HttpServer::body_pending() {
    return current_state && (current_state->body_pending || current_state->doubtful);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    // Replies go out as headers and body in separate writes; without this the body would wait
    // for the peer's delayed acknowledgement.
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    SocketStream stream(sock, to_ms(read_timeout_sec_, read_timeout_usec_),
                        to_ms(write_timeout_sec_, write_timeout_usec_));
    ConnectionState state;
    current_state = &state;
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (svr_sock_ == INVALID_SOCKET ||
            !stream.wait_for_request(keep_alive_timeout_sec_, svr_sock_))
            break;
        state = ConnectionState{};
        bool connection_closed = false;
        ok = process_request(stream, left == 1, connection_closed,
                             [&state](httplib::Request& req) { note_framing(req, state); });
        if (!ok || connection_closed || !state.parsed || state.body_pending || state.doubtful)
            break;
    }
    current_state = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace gw
