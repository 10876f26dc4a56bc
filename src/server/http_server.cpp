#include "server/http_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/numfmt.h"
#include "common/text.h"
#include "platform/socket_io.h"
#include "server/header_block.h"
#include "server/router.h"
#include "server/worker_pool.h"

// The connection loop below replaces httplib's own (process_and_close_socket) and relies on how
// 0.11.4 parses a request from a Stream and calls process_request; check it again before
// moving to another release.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "the connection loop in http_server.cpp is written against cpp-httplib 0.11.4");

namespace gw {

namespace {

using Clock = std::chrono::steady_clock;
using platform::SocketHandle;

// Socket reads of a request: large, so that an upload of a gigabyte takes a few thousand
// receive calls rather than tens of thousands.
constexpr std::size_t STREAM_READ_BUFFER = 256 * 1024;
// Reads between requests (header blocks, drained bodies).
constexpr std::size_t READ_BUFFER = 16 * 1024;
// A reply's status line, headers and a small body leave in one send.
constexpr std::size_t WRITE_BUFFER = 16 * 1024;
constexpr std::size_t KEEP_ALIVE_REQUESTS = 1000;
// Blocking handlers (uploads at the client's pace, picture fetches waiting for the fetch lock)
// hold a worker each, so there are more workers than cores.
constexpr std::size_t REQUEST_WORKERS = 16;
// After a reply, a worker that nobody else needs waits this long for the connection's next
// request before handing the connection back to the watcher: a client that asks again at once
// (a page loading its scripts, a keep-alive client in a loop) is served without a hand-off.
constexpr int NEXT_REQUEST_HOLD_MS = 2;
// Unread body bytes read and dropped before a connection closes, so that the client (which may
// still be sending) sees the reply instead of a reset.
constexpr std::uint64_t LINGER_BYTES = 128ull * 1024 * 1024;
constexpr auto LINGER_TIME = std::chrono::seconds(2);
constexpr int LOOP_TICK_MS = 250;
constexpr int LISTEN_BACKLOG = 512;
// Files are sent in pieces of this size.
constexpr std::size_t FILE_CHUNK = 64 * 1024;

int to_ms(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

int ms_until(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1);
}

// What the connection loop learns about the request being served on this thread.
struct ConnectionState {
    bool parsed = false;        // request line and headers were read
    bool body_pending = false;  // a body was declared and is still unread
    bool doubtful = false;      // framing we do not trust: close after the reply
    bool host_refused = false;
    bool origin_refused = false;
};

thread_local ConnectionState* current_state = nullptr;

// Numeric addresses of a connection's two ends, looked up once for all its requests.
struct Endpoints {
    bool known = false;
    std::string remote_ip, local_ip;
    int remote_port = 0, local_port = 0;

    void look_up(SocketHandle sock) {
        if (known) return;
        platform::socket_address(sock, true, remote_ip, remote_port);
        platform::socket_address(sock, false, local_ip, local_port);
        known = true;
    }
};

// The stream of one request: first the bytes already received on the connection, then the
// socket. Reads of the body are bounded by the read time-out and by a minimum average rate.
// Writes are gathered (up to WRITE_BUFFER) and go out before the next read and at flush().
class SocketStream : public httplib::Stream {
  public:
    SocketStream(SocketHandle sock, int read_ms, int write_ms, const ConnectionTimings& timings,
                 Endpoints& ends, std::string pending)
        : sock_(sock),
          read_ms_(read_ms),
          write_ms_(write_ms),
          timings_(timings),
          ends_(ends),
          start_(Clock::now()),
          buffer_(std::move(pending)),
          end_(buffer_.size()) {}

    bool is_readable() const override {
        if (off_ < end_) return true;
        return flush() && platform::socket_wait(sock_, false, read_ms_) > 0;
    }
    bool is_writable() const override {
        return !failed_ && platform::socket_wait(sock_, true, write_ms_) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (off_ >= end_) {
            if (!flush()) return -1;
            // Small at first (most requests fit); grown once when a receive fills it, as a
            // long body does. Reused, never cleared or refilled with zeros.
            if (buffer_.size() < READ_BUFFER)
                buffer_.resize(READ_BUFFER);
            else if (end_ == buffer_.size() && buffer_.size() < STREAM_READ_BUFFER)
                buffer_.resize(STREAM_READ_BUFFER);
            off_ = end_ = 0;
            const long got = receive(buffer_.data(), buffer_.size());
            if (got <= 0) return got;
            end_ = static_cast<size_t>(got);
        }
        const size_t n = std::min(size, end_ - off_);
        std::memcpy(ptr, buffer_.data() + off_, n);
        off_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (failed_) return -1;
        if (out_.size() + size <= WRITE_BUFFER) {
            out_.append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        if (!flush()) return -1;
        if (size <= WRITE_BUFFER) {
            out_.assign(ptr, size);
            return static_cast<ssize_t>(size);
        }
        const long n = platform::socket_send_within(sock_, ptr, size, write_ms_);
        if (n < 0) failed_ = true;
        return n;
    }

    // Sends what write() gathered; false when the connection failed.
    bool flush() const {
        for (size_t sent = 0; !failed_ && sent < out_.size();) {
            const long n = platform::socket_send_within(sock_, out_.data() + sent,
                                                        out_.size() - sent, write_ms_);
            if (n <= 0)
                failed_ = true;
            else
                sent += static_cast<size_t>(n);
        }
        out_.clear();
        return !failed_;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ends_.look_up(sock_);
        ip = ends_.remote_ip;
        port = ends_.remote_port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ends_.look_up(sock_);
        ip = ends_.local_ip;
        port = ends_.local_port;
    }
    socket_t socket() const override { return sock_; }

    // Bytes received but not read: the start of the next request on a kept-alive connection.
    std::string take_unread() { return off_ < end_ ? buffer_.substr(off_, end_ - off_) : ""; }

  private:
    long receive(char* ptr, size_t size) {
        const auto now = Clock::now();
        const auto allowed = start_ + timings_.body_grace +
                             std::chrono::milliseconds(received_ * 1000 / timings_.min_body_rate);
        const int wait_ms = std::min(read_ms_, ms_until(allowed, now));
        if (wait_ms <= 0 || platform::socket_wait(sock_, false, wait_ms) <= 0) return -1;
        const long got = platform::socket_recv(sock_, ptr, size);
        if (got > 0) received_ += static_cast<std::uint64_t>(got);
        return got;
    }

    SocketHandle sock_;
    int read_ms_;
    int write_ms_;
    const ConnectionTimings& timings_;
    Endpoints& ends_;
    Clock::time_point start_;
    std::uint64_t received_ = 0;
    std::string buffer_;
    size_t end_;  // buffer_[off_, end_) is received and not yet read
    size_t off_ = 0;
    // Gathered by write(), sent by flush(), which a read (const) may call first.
    mutable std::string out_;
    mutable bool failed_ = false;
};

// httplib hands each accepted connection to a task queue; ours only parks it with the watcher,
// which is quick enough to do on the listener thread itself.
class InlineQueue : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// Reads the body framing of a parsed request: which requests carry a body, and which framing
// is too doubtful to keep the connection open afterwards.
void note_framing(const httplib::Request& req, ConnectionState& state) {
    state.parsed = true;
    const size_t lengths = req.get_header_value_count("Content-Length");
    const bool chunked = req.has_header("Transfer-Encoding");
    if (chunked) {
        state.body_pending = true;
        if (lengths > 0 || to_lower(trim(req.get_header_value("Transfer-Encoding"))) != "chunked")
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

// Closes a connection whose request body may still be arriving: the reply has been sent; the
// sending side is shut, and what the client still sends is read and dropped (bounded in bytes
// and time) before the close, which would otherwise reset the connection under the reply.
void linger_close(SocketHandle sock) {
    platform::socket_shutdown_send(sock);
    const auto until = Clock::now() + LINGER_TIME;
    std::vector<char> sink(64 * 1024);
    for (std::uint64_t dropped = 0; dropped < LINGER_BYTES;) {
        const int wait_ms = ms_until(until, Clock::now());
        if (wait_ms <= 0 || platform::socket_wait(sock, false, wait_ms) <= 0) break;
        const long got = platform::socket_recv(sock, sink.data(), sink.size());
        if (got <= 0) break;
        dropped += static_cast<std::uint64_t>(got);
    }
    platform::socket_close(sock);
}

// A reply written by the connection loop itself, for requests that never reach httplib.
void refuse(SocketHandle sock, int status, const char* reason, int write_ms) {
    const std::string body = std::string("{\"detail\":\"") + reason + "\"}";
    const std::string reply =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < reply.size();) {
        const long n =
            platform::socket_send_within(sock, reply.data() + sent, reply.size() - sent, write_ms);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    linger_close(sock);
}

bool body_pending() {
    return current_state && (current_state->body_pending || current_state->doubtful);
}

// httplib 0.11 chooses between its own form parser and the raw body by the request's
// Content-Type, whichever form of the reader is called. While this lives the request says
// application/octet-stream, so the reader hands on the raw body; its own header comes back after.
// (The request object is httplib's own, not a const one, so it may be changed here.)
class RawBodyView {
  public:
    explicit RawBodyView(const httplib::Request& req)
        : req_(const_cast<httplib::Request&>(req)), type_(req.get_header_value("Content-Type")) {
        req_.headers.erase("Content-Type");
        req_.headers.emplace("Content-Type", "application/octet-stream");
    }
    ~RawBodyView() {
        req_.headers.erase("Content-Type");
        req_.headers.emplace("Content-Type", type_);
    }
    RawBodyView(const RawBodyView&) = delete;
    RawBodyView& operator=(const RawBodyView&) = delete;

  private:
    httplib::Request& req_;
    std::string type_;
};

// The body of a request as httplib's content reader hands it on, always raw.
class ReaderBody : public BodySource {
  public:
    ReaderBody(const httplib::Request& req, const httplib::ContentReader* reader)
        : req_(req), reader_(reader) {}

    bool read(const BodySink& sink) override {
        // Without a declared length or chunked framing a request has no body.
        if (!reader_ || !body_pending()) return true;
        const RawBodyView raw(req_);
        const bool ok = (*reader_)([&](const char* data, size_t n) { return sink(data, n); });
        if (ok && current_state) current_state->body_pending = false;
        return ok;
    }
    bool pending() const override { return body_pending(); }

  private:
    const httplib::Request& req_;
    const httplib::ContentReader* reader_;
};

Request to_request(const httplib::Request& hreq) {
    Request req;
    req.method = hreq.method;
    req.target = hreq.target;
    req.path = hreq.path;
    for (const auto& [name, value] : hreq.params) req.query.emplace(name, value);
    for (const auto& [name, value] : hreq.headers) req.headers.push_back(HeaderField{name, value});
    // httplib has decoded the header values: what the raw block showed is passed on as a value
    // the guard refuses.
    if (current_state && current_state->host_refused)
        req.headers.push_back(HeaderField{"Host", "%"});
    if (current_state && current_state->origin_refused)
        req.headers.push_back(HeaderField{"Origin", "%"});
    return req;
}

void to_response(Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    res.headers.clear();
    const std::string type = reply.header("Content-Type");
    for (const auto& field : reply.headers)
        if (!same_header_name(field.name, "Content-Type"))
            res.headers.emplace(field.name, field.value);
    if (reply.file.empty() || reply.file_size == 0) {
        if (reply.has_body() || !type.empty()) res.set_content(std::move(reply.body), type);
        if (reply.on_done) reply.on_done();
        return;
    }
    auto in = std::make_shared<std::ifstream>(reply.file, std::ios::binary);
    res.set_content_provider(
        static_cast<size_t>(reply.file_size), type,
        [in](size_t offset, size_t length, httplib::DataSink& sink) {
            std::vector<char> buf(std::min(length, FILE_CHUNK));
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
            const auto got = in->gcount();
            return got > 0 && sink.write(buf.data(), static_cast<size_t>(got));
        },
        [in, done = std::move(reply.on_done)](bool) mutable {
            in.reset();
            if (done) done();
        });
}

}  // namespace

struct HttpServer::Connection {
    SocketHandle sock;
    std::string pending;  // received bytes of the next request
    Clock::time_point deadline;
    bool started = false;  // a byte of the next request has arrived
    size_t served = 0;
    Endpoints ends;
};

// The thread that watches every connection between requests, and the workers that serve them.
struct HttpServer::Loop {
    explicit Loop(HttpServer& server_) : server(server_), workers(REQUEST_WORKERS) {
        thread = std::thread([this] { run(); });
    }

    // Stops watching, closes the connections that wait for a request and lets the workers end
    // the requests they serve.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        waker.signal();
        thread.join();
        workers.shutdown();
    }

    // Hands a connection to the loop (from any thread); it is closed when the loop has stopped.
    void park(std::unique_ptr<Connection> conn) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (!stopping) {
                incoming.push_back(std::move(conn));
                conn = nullptr;
            }
        }
        if (conn)
            platform::socket_close(conn->sock);
        else
            waker.signal();
    }

    void run();
    // Bytes arrived on `conn`: gives true when the connection has left the loop.
    bool receive(Connection& conn, std::unique_ptr<Connection>& owner, Clock::time_point now);

    HttpServer& server;
    platform::SocketWaker waker;
    std::mutex mutex;
    std::vector<std::unique_ptr<Connection>> incoming;  // under `mutex`
    bool stopping = false;                              // under `mutex`
    std::thread thread;
    WorkerPool workers;
};

bool HttpServer::Loop::receive(Connection& conn, std::unique_ptr<Connection>& owner,
                               Clock::time_point now) {
    char buf[READ_BUFFER];
    const size_t room = MAX_HEADER_BYTES + 1 - std::min(conn.pending.size(), MAX_HEADER_BYTES);
    const long got = platform::socket_recv(conn.sock, buf, std::min(room, sizeof(buf)));
    if (got <= 0) {
        platform::socket_close(conn.sock);
        return true;
    }
    if (!conn.started) {
        conn.started = true;
        conn.deadline = now + server.timings_.header_deadline;
    }
    conn.pending.append(buf, static_cast<size_t>(got));
    const HeaderBlock block = scan_header_block(conn.pending);
    if (block.scan == HeaderScan::Incomplete) return false;
    const int write_ms = to_ms(server.write_timeout_sec_, server.write_timeout_usec_);
    if (block.scan == HeaderScan::TooLarge) {
        const SocketHandle sock = conn.sock;
        workers.enqueue(
            [sock, write_ms] { refuse(sock, 431, "Request Header Fields Too Large", write_ms); });
        return true;
    }
    std::shared_ptr<Connection> ready(owner.release());
    workers.enqueue(
        [this, ready] { server.serve(std::make_unique<Connection>(std::move(*ready))); });
    return true;
}

void HttpServer::Loop::run() {
    std::vector<std::unique_ptr<Connection>> parked;
    std::vector<platform::PollItem> items;
    const int write_ms = to_ms(server.write_timeout_sec_, server.write_timeout_usec_);
    for (;;) {
        waker.clear();
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (stopping) break;
            for (auto& conn : incoming) parked.push_back(std::move(conn));
            incoming.clear();
        }
        auto now = Clock::now();
        int timeout = LOOP_TICK_MS;
        items.assign(1, platform::PollItem{waker.wait_handle()});
        for (const auto& conn : parked) {
            timeout = std::min(timeout, ms_until(conn->deadline, now));
            items.push_back(platform::PollItem{conn->sock});
        }
        if (platform::socket_poll(items, timeout) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        now = Clock::now();
        size_t kept = 0;
        for (size_t i = 0; i < parked.size(); ++i) {
            auto& conn = parked[i];
            const auto& item = items[i + 1];
            bool gone = false;
            if (item.failed) {
                platform::socket_close(conn->sock);
                gone = true;
            } else if (item.ready) {
                gone = receive(*conn, conn, now);
            } else if (now >= conn->deadline) {
                // An idle connection just closes; a request that stalled in its headers is told.
                const SocketHandle sock = conn->sock;
                if (conn->started)
                    workers.enqueue(
                        [sock, write_ms] { refuse(sock, 408, "Request Timeout", write_ms); });
                else
                    platform::socket_close(sock);
                gone = true;
            }
            if (!gone) parked[kept++] = std::move(conn);
        }
        parked.resize(kept);
    }
    for (auto& conn : parked) platform::socket_close(conn->sock);
    std::lock_guard<std::mutex> hold(mutex);
    for (auto& conn : incoming) platform::socket_close(conn->sock);
    incoming.clear();
}

HttpServer::HttpServer() {
    set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    new_task_queue = [] { return new InlineQueue; };
    // Every request goes to the route table; body methods get the content reader, so that a
    // route reads its body as it arrives or leaves it unread.
    const auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        serve_routed(req, res, nullptr);
    };
    const auto with_reader = [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        serve_routed(req, res, &reader);
    };
    Get(".*", plain);
    Options(".*", plain);
    Post(".*", with_reader);
    Put(".*", with_reader);
    Patch(".*", with_reader);
    Delete(".*", with_reader);
    // The filters answer before httplib reads a body of its own accord.
    set_pre_routing_handler([this](const httplib::Request& hreq, httplib::Response& hres) {
        Request req = to_request(hreq);
        Reply res;
        if (!run_before_filters(table, req, res)) return HandlerResponse::Unhandled;
        finish_reply(table, req, res);
        to_response(res, hres);
        return HandlerResponse::Handled;
    });
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (body_pending()) {
            res.headers.erase("Keep-Alive");
            res.headers.erase("Connection");
            res.set_header("Connection", "close");
        }
    });
    // Errors that the HTTP layer answers by itself (a malformed request line, a bad Range)
    // get the same {"detail": ...} body as every other error.
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_) return HandlerResponse::Unhandled;
        Reply reply;
        reply_error(reply, res.status, reason_phrase(res.status));
        to_response(reply, res);
        return HandlerResponse::Handled;
    }));
}

void HttpServer::serve_routed(const httplib::Request& hreq, httplib::Response& hres,
                              const httplib::ContentReader* reader) {
    ReaderBody body(hreq, reader);
    Request req = to_request(hreq);
    req.body = &body;
    Reply res;
    route_and_finish(table, req, res);
    to_response(res, hres);
}

void HttpServer::set_timings(const ConnectionTimings& timings) {
    timings_ = timings;
    if (timings_.min_body_rate == 0) timings_.min_body_rate = 1;
}

HttpServer::~HttpServer() {
    if (loop_) loop_->stop();
}

// httplib listens with a backlog of 5: a burst of connections (a browser opening several at once
// on a busy machine) would see dropped handshakes and one-second retries.
bool HttpServer::bind_to_port(const std::string& host, int port, int socket_flags) {
    if (!httplib::Server::bind_to_port(host, port, socket_flags)) return false;
    platform::socket_set_backlog(svr_sock_, LISTEN_BACKLOG);
    return true;
}

int HttpServer::bind_to_any_port(const std::string& host, int socket_flags) {
    const int port = httplib::Server::bind_to_any_port(host, socket_flags);
    if (port > 0) platform::socket_set_backlog(svr_sock_, LISTEN_BACKLOG);
    return port;
}

bool HttpServer::listen_after_bind() {
    loop_ = std::make_unique<Loop>(*this);
    const bool ok = httplib::Server::listen_after_bind();
    // httplib has handed over every accepted connection by the time its listener returns.
    loop_->stop();
    loop_.reset();
    return ok;
}

bool HttpServer::listen(const std::string& host, int port, int socket_flags) {
    return bind_to_port(host, port, socket_flags) && listen_after_bind();
}

// Called by httplib's listener for each accepted connection: the loop takes it over.
bool HttpServer::process_and_close_socket(socket_t sock) {
    if (!loop_) {
        platform::socket_close(sock);
        return false;
    }
    platform::socket_no_delay(sock);
    auto conn = std::make_unique<Connection>();
    conn->sock = sock;
    conn->deadline = Clock::now() + timings_.idle_close;
    loop_->park(std::move(conn));
    return true;
}

// Serves the requests whose header blocks have arrived, then gives the connection back to the
// loop to wait for the next one.
void HttpServer::serve(std::unique_ptr<Connection> conn) {
    const int read_ms = to_ms(read_timeout_sec_, read_timeout_usec_);
    const int write_ms = to_ms(write_timeout_sec_, write_timeout_usec_);
    for (;;) {
        const HeaderBlock block = scan_header_block(conn->pending);
        if (block.scan == HeaderScan::TooLarge) {
            refuse(conn->sock, 431, "Request Header Fields Too Large", write_ms);
            return;
        }
        if (block.scan == HeaderScan::Incomplete) break;
        if (block.has_ignored) conn->pending = without_ignored_lines(conn->pending, block.size);
        ConnectionState state;
        state.host_refused = block.host_refused;
        state.origin_refused = block.origin_refused;
        SocketStream stream(conn->sock, read_ms, write_ms, timings_, conn->ends,
                            std::move(conn->pending));
        current_state = &state;
        bool connection_closed = false;
        const bool last = ++conn->served >= keep_alive_max_count_;
        bool ok = process_request(stream, last, connection_closed,
                                  [&state](httplib::Request& req) { note_framing(req, state); });
        current_state = nullptr;
        ok = stream.flush() && ok;
        if (state.body_pending || state.doubtful) {
            linger_close(conn->sock);
            return;
        }
        if (!ok || connection_closed || !state.parsed || last) {
            platform::socket_close(conn->sock);
            return;
        }
        conn->pending = stream.take_unread();
        if (conn->pending.empty() && !await_next_request(*conn)) return;
    }
    conn->started = !conn->pending.empty();
    conn->deadline =
        Clock::now() + (conn->started ? timings_.header_deadline : timings_.idle_close);
    if (svr_sock_ == INVALID_SOCKET || !loop_) {
        platform::socket_close(conn->sock);
        return;
    }
    loop_->park(std::move(conn));
}

// Waits briefly for the next request's first bytes while no other connection needs this worker
// and the server is not stopping. False when the peer closed (the connection is closed then).
bool HttpServer::await_next_request(Connection& conn) {
    if (svr_sock_ == INVALID_SOCKET || !loop_ || !loop_->workers.others_free()) return true;
    if (platform::socket_wait(conn.sock, false, NEXT_REQUEST_HOLD_MS) <= 0) return true;
    char buf[READ_BUFFER];
    const long got = platform::socket_recv(conn.sock, buf, sizeof(buf));
    if (got <= 0) {
        platform::socket_close(conn.sock);
        return false;
    }
    conn.pending.assign(buf, static_cast<size_t>(got));
    return true;
}

}  // namespace gw
