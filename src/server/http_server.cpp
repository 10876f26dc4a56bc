#include "server/http_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8_path.h"
#include "platform/open_files.h"
#include "server/header_block.h"
#include "server/route_table.h"
#include "server/router.h"
#include "server/url_decode.h"
#include "server/worker_pool.h"

namespace gw {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

namespace {

// The thread that listens and one more run every connection's reads and writes.
constexpr int IO_THREADS = 2;
// Blocking handlers (uploads at the client's pace, picture fetches waiting for the fetch lock)
// hold a worker each, so there are more workers than cores.
constexpr std::size_t REQUEST_WORKERS = 16;
// How long a handler runs before it stops counting as one of the few that run at once (see
// WorkerPool): a state or settings request takes well under a millisecond.
constexpr auto LONG_HANDLER = std::chrono::milliseconds(5);
// Uploads in progress at once; more are answered 503, so that short requests keep the rest.
constexpr std::size_t MAX_UPLOADS = 8;
constexpr std::size_t KEEP_ALIVE_REQUESTS = 1000;
// Reads between requests (header blocks, dropped bodies).
constexpr std::size_t READ_BUFFER = 16 * 1024;
// Body reads go straight into the reader's buffer, up to this much at a time.
constexpr std::size_t BODY_PIECE = 1 << 20;
// Files are sent in pieces of this size.
constexpr std::size_t FILE_PIECE = 256 * 1024;
// Shared bodies are written from memory in pieces of this size.
constexpr std::size_t SHARED_PIECE = 4 << 20;
// A body read, or a write, that makes no progress for this long fails.
constexpr auto IO_STALL = std::chrono::seconds(5);
constexpr auto WRITE_STALL = std::chrono::seconds(10);
// Unread body bytes read and dropped before a connection closes, so that the client (which may
// still be sending) sees the reply instead of a reset.
// The drain ends when the client pauses for LINGER_PAUSE, or at LINGER_LIMIT in all, so that a
// slow machine that reads more slowly than the client sends still lets a whole body through.
constexpr std::uint64_t LINGER_BYTES = 128ull * 1024 * 1024;
constexpr auto LINGER_PAUSE = std::chrono::seconds(2);
constexpr auto LINGER_LIMIT = std::chrono::seconds(30);
constexpr int LISTEN_BACKLOG = 512;
// When the process runs out of descriptors, this many of the longest-idle connections close.
constexpr std::size_t IDLE_CLOSED_WHEN_SHORT = 32;
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(20);

std::string refusal_body(const std::string& detail) {
    return dump_compact(Json{{"detail", detail}});
}

bool is_parse_error(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_value).category();
}

bool descriptors_short(const error_code& ec) {
    return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

class Session;

struct HttpServer::Impl {
    explicit Impl(HttpServer& owner_)
        : owner(owner_), acceptor(net::make_strand(ioc)), retry(acceptor.get_executor()) {}

    void accept();
    void on_accept(const error_code& ec, tcp::socket socket);
    // Closes up to `count` connections that wait for a request or its header block, the
    // longest-waiting first.
    void close_idle(std::size_t count);

    HttpServer& owner;
    ConnectionTimings timings;
    std::mutex sessions_mutex;
    std::list<std::weak_ptr<Session>> sessions;  // under sessions_mutex
    net::io_context ioc{IO_THREADS};
    // Accepting, its retries and the stop run on one strand.
    tcp::acceptor acceptor;
    net::steady_timer retry;
    std::unique_ptr<WorkerPool> workers;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> uploads{0};
};

namespace {

// Waits on a worker thread for an operation that runs on a connection's strand.
struct Handoff {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    error_code ec;
    std::size_t bytes = 0;

    void finish(const error_code& e, std::size_t n) {
        std::lock_guard<std::mutex> hold(mutex);
        ec = e;
        bytes = n;
        done = true;
        cv.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(mutex);
        cv.wait(hold, [this] { return done; });
    }
};

}  // namespace

using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

// One connection: its reads, writes and timers run on its own strand; a request's handler runs
// on a worker, which reads the body through the strand.
class Session : public std::enable_shared_from_this<Session>, public BodySource {
  public:
    Session(HttpServer::Impl& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

    void start(std::list<std::weak_ptr<Session>>::iterator self_entry) {
        entry_ = self_entry;
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        read_request();
    }

    ~Session() override {
        std::lock_guard<std::mutex> hold(server_.sessions_mutex);
        server_.sessions.erase(entry_);
    }

    // From any thread: closes the connection if it waits for a request or its header block.
    void close_if_idle() {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->idle_) self->close_now();
        });
    }
    long long idle_since() const { return idle_ ? idle_since_.load() : -1; }

    // BodySource, called by the handler on its worker.
    bool read(const BodySink& sink, const BodyPlace& place) override;
    bool pending() const override { return body_left_ > 0 || body_chunked_; }

  private:
    void arm(Clock::time_point deadline);
    void disarm();
    void read_request();
    void read_header();
    void on_header(const error_code& ec);
    void refuse(int status, const std::string& detail);
    void refuse_with(Reply reply);
    void refuse_unparsed();
    void handle(Request req, bool upload, std::shared_ptr<WorkGuard> guard);
    void watch_client(std::shared_ptr<std::atomic<bool>> gone);
    void unwatch_client();
    void write_reply(std::shared_ptr<Reply> reply, bool head, bool close);
    void send_shared(std::shared_ptr<Reply> reply, std::size_t sent, bool close);
    void send_file(std::shared_ptr<Reply> reply, std::shared_ptr<std::ifstream> in,
                   std::shared_ptr<std::vector<char>> piece, std::uint64_t left, bool close);
    void after_reply(bool close);
    void linger_close();
    void linger_read(std::shared_ptr<std::vector<char>> sink, std::uint64_t dropped,
                     Clock::time_point end);
    void close_now();
    // On the strand: one piece of the body into `to`.
    void read_piece(char* to, std::size_t size, Handoff& handoff);

    HttpServer::Impl& server_;
    tcp::socket socket_;
    net::steady_timer timer_;
    std::uint64_t timer_generation_ = 0;
    bool timed_out_ = false;
    std::list<std::weak_ptr<Session>>::iterator entry_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::optional<http::request_parser<http::buffer_body>> chunked_parser_;
    std::size_t served_ = 0;
    std::atomic<bool> idle_{false};
    std::atomic<long long> idle_since_{0};
    // The body of the request being served.
    std::uint64_t body_left_ = 0;
    bool body_chunked_ = false;
    bool expect_continue_ = false;
    bool keep_alive_ = false;
    bool unread_ = false;  // a refused request's bytes may follow
    Clock::time_point body_start_;
    std::uint64_t body_received_ = 0;
    std::vector<char> body_buffer_;
    // Whether a wait for the client going is outstanding; its generation tells a cancelled one.
    bool watching_ = false;
    std::uint64_t watch_generation_ = 0;
};

void Session::arm(Clock::time_point deadline) {
    timed_out_ = false;
    timer_.expires_at(deadline);
    timer_.async_wait(
        [self = shared_from_this(), generation = ++timer_generation_](const error_code& ec) {
            if (ec || generation != self->timer_generation_) return;
            // The pending operation ends with operation_aborted; the socket stays open so that
            // a refusal can still be written.
            self->timed_out_ = true;
            error_code ignored;
            self->socket_.cancel(ignored);
        });
}

void Session::disarm() {
    ++timer_generation_;
    timer_.cancel();
}

void Session::read_request() {
    if (server_.stopping) return close_now();
    unread_ = false;
    parser_.reset();
    chunked_parser_.reset();
    idle_since_ = Clock::now().time_since_epoch().count();
    idle_ = true;
    if (buffer_.size() > 0) return read_header();
    arm(Clock::now() + server_.timings.idle_close);
    socket_.async_read_some(buffer_.prepare(READ_BUFFER),
                            [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                self->disarm();
                                // An idle connection just closes, also at its time limit.
                                if (ec || n == 0) return self->close_now();
                                self->buffer_.commit(n);
                                self->read_header();
                            });
}

void Session::read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(MAX_HEADER_BYTES));
    parser_->body_limit(boost::none);
    arm(Clock::now() + server_.timings.header_deadline);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](const error_code& ec, std::size_t) {
                                self->disarm();
                                self->on_header(ec);
                            });
}

void Session::on_header(const error_code& ec) {
    idle_ = false;
    if (timed_out_) return refuse(408, "Request Timeout");
    if (ec == http::error::header_limit) return refuse(431, "Request Header Fields Too Large");
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return close_now();
    if (ec && is_parse_error(ec)) return refuse_unparsed();
    if (ec) return close_now();
    const auto& msg = parser_->get();
    if (static_cast<std::size_t>(std::distance(msg.begin(), msg.end())) > MAX_HEADER_LINES)
        return refuse(431, "Request Header Fields Too Large");
    if (msg.target().size() > MAX_TARGET_BYTES) return refuse(414, "Request-URI Too Long");

    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    const std::string_view target = msg.target();
    const std::size_t question = target.find('?');
    req.path = url_decode(target.substr(0, question), false);
    if (question != std::string_view::npos) req.query = parse_query(target.substr(question + 1));
    for (const auto& field : msg)
        req.headers.push_back(
            HeaderField{std::string(field.name_string()), std::string(field.value())});

    body_chunked_ = parser_->chunked();
    body_left_ = body_chunked_ ? 0 : parser_->content_length().value_or(0);
    body_received_ = 0;
    expect_continue_ =
        msg.version() >= 11 && beast::iequals(msg[http::field::expect], "100-continue");
    keep_alive_ = msg.keep_alive();

    const bool upload = is_upload_route(server_.owner.table, req.method, req.path);
    if (upload && ++server_.uploads > MAX_UPLOADS) {
        --server_.uploads;
        return refuse(503, "Too many uploads at once: try again when one has finished");
    }
    auto guard = std::make_shared<WorkGuard>(server_.ioc.get_executor());
    req.gone = std::make_shared<std::atomic<bool>>(false);
    // A request whose body is still to come is read by its handler; only one without can be
    // watched for its client going.
    if (!pending()) watch_client(req.gone);
    auto shared_req = std::make_shared<Request>(std::move(req));
    server_.workers->enqueue([self = shared_from_this(), shared_req, upload, guard] {
        self->handle(std::move(*shared_req), upload, guard);
    });
}

void Session::handle(Request req, bool upload, std::shared_ptr<WorkGuard> guard) {
    auto reply = std::make_shared<Reply>();
    req.body = this;
    body_start_ = Clock::now();
    try {
        dispatch(server_.owner.table, req, *reply);
    } catch (...) {
        *reply = Reply{};
        reply->status = 500;
        reply->set_text("Internal Server Error", "text/plain; charset=utf-8");
    }
    if (upload) --server_.uploads;
    const bool keep =
        keep_alive_ && !pending() && served_ + 1 < KEEP_ALIVE_REQUESTS && !server_.stopping;
    auto write = [self = shared_from_this(), reply, head = req.method == "HEAD", keep, guard] {
        self->write_reply(reply, head, !keep);
    };
    if (!reply->shared_later) return net::post(socket_.get_executor(), std::move(write));
    // The body is being produced by another request: this worker is free meanwhile, and the
    // work guard keeps the I/O running until the reply has been written.
    auto wait = std::move(reply->shared_later);
    reply->shared_later = nullptr;
    wait([self = shared_from_this(), reply, write](SharedText text) {
        if (text) {
            reply->shared = std::move(text);
        } else {
            reply->status = 500;
            reply->set_text("Internal Server Error", "text/plain; charset=utf-8");
        }
        net::post(self->socket_.get_executor(), write);
    });
}

// Waits, without reading, for the connection to become readable: with no bytes to read then,
// the client has closed or reset it. Bytes (a pipelined request) end the watch; they stay for
// the next request.
void Session::watch_client(std::shared_ptr<std::atomic<bool>> gone) {
    watching_ = true;
    socket_.async_wait(
        tcp::socket::wait_read,
        [self = shared_from_this(), gone, generation = ++watch_generation_](const error_code& ec) {
            if (generation != self->watch_generation_ || !self->watching_) return;
            self->watching_ = false;
            error_code e;
            const std::size_t waiting = ec ? 0 : self->socket_.available(e);
            if (ec || e || waiting == 0) gone->store(true);
        });
}

void Session::unwatch_client() {
    if (!watching_) return;
    watching_ = false;
    ++watch_generation_;
    error_code ignored;
    socket_.cancel(ignored);
}

void Session::read_piece(char* to, std::size_t size, Handoff& handoff) {
    const auto& timings = server_.timings;
    const auto allowed =
        body_start_ + timings.body_grace +
        std::chrono::milliseconds(body_received_ * 1000 /
                                  std::max<std::uint64_t>(1, timings.min_body_rate));
    arm(std::min(allowed, Clock::now() + IO_STALL));
    auto done = [self = shared_from_this(), &handoff](const error_code& ec, std::size_t n) {
        self->disarm();
        handoff.finish(self->timed_out_ ? net::error::timed_out : ec, n);
    };
    if (body_chunked_) {
        if (!chunked_parser_) {
            chunked_parser_.emplace(std::move(*parser_));
            chunked_parser_->body_limit(boost::none);
        }
        auto& body = chunked_parser_->get().body();
        body.data = to;
        body.size = size;
        http::async_read_some(socket_, buffer_, *chunked_parser_,
                              [self = shared_from_this(), done, size](error_code ec, std::size_t) {
                                  auto& b = self->chunked_parser_->get().body();
                                  if (ec == http::error::need_buffer) ec = {};
                                  if (!ec && self->chunked_parser_->is_done())
                                      self->body_chunked_ = false;
                                  done(ec, size - b.size);
                              });
        return;
    }
    // Bytes already received with the header block come first.
    if (buffer_.size() > 0) {
        const std::size_t n = net::buffer_copy(net::buffer(to, size), buffer_.data());
        buffer_.consume(n);
        return done(error_code{}, n);
    }
    socket_.async_read_some(net::buffer(to, size), done);
}

bool Session::read(const BodySink& sink, const BodyPlace& place) {
    if (!pending()) return true;
    auto on_strand = [this](auto op) {
        Handoff handoff;
        net::post(socket_.get_executor(), [&] { op(handoff); });
        handoff.wait();
        return std::make_pair(handoff.ec, handoff.bytes);
    };
    if (expect_continue_) {
        expect_continue_ = false;
        static const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
        const auto [ec, n] = on_strand([this](Handoff& handoff) {
            arm(Clock::now() + WRITE_STALL);
            net::async_write(
                socket_, net::buffer(CONTINUE),
                [self = shared_from_this(), &handoff](const error_code& e, std::size_t bytes) {
                    self->disarm();
                    handoff.finish(e, bytes);
                });
        });
        if (ec) return false;
    }
    while (pending()) {
        std::span<char> into = place ? place() : std::span<char>();
        if (into.empty()) {
            if (body_buffer_.empty()) body_buffer_.resize(BODY_PIECE);
            into = body_buffer_;
        }
        // The strand clears body_chunked_ once the last chunk has come.
        const bool chunked = body_chunked_;
        const std::size_t want =
            chunked ? into.size()
                    : static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, into.size()));
        const auto [ec, n] = on_strand(
            [this, into, want](Handoff& handoff) { read_piece(into.data(), want, handoff); });
        if (ec || (n == 0 && !chunked)) return false;
        if (!chunked) body_left_ -= std::min<std::uint64_t>(n, body_left_);
        body_received_ += n;
        if (n > 0 && !sink(into.data(), n)) return false;
    }
    // Large bodies leave their buffer behind only for as long as the request runs.
    if (body_buffer_.size() > READ_BUFFER) std::vector<char>().swap(body_buffer_);
    return true;
}

void Session::write_reply(std::shared_ptr<Reply> reply, bool head, bool close) {
    unwatch_client();
    const bool from_file = !reply->file.empty() && reply->file_size > 0;
    std::shared_ptr<std::ifstream> in;
    if (from_file) {
        in = std::make_shared<std::ifstream>(reply->file, std::ios::binary);
        if (!*in) {
            const std::string name = utf8_of(reply->file);
            if (reply->on_done) reply->on_done();
            *reply = Reply{};
            reply_error(*reply, 500, "cannot read " + name);
            in.reset();
        }
    }
    const bool file_body = in != nullptr;
    const bool shared_body = !file_body && reply->shared;
    auto msg = std::make_shared<http::response<http::string_body>>();
    msg->version(11);
    msg->result(static_cast<unsigned>(reply->status));
    for (const auto& field : reply->headers) msg->insert(field.name, field.value);
    const std::uint64_t size = file_body     ? reply->file_size
                               : shared_body ? reply->shared->size()
                                             : reply->body.size();
    if (!head && !file_body && !shared_body) msg->body() = std::move(reply->body);
    msg->content_length(size);
    msg->keep_alive(!close);
    auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*msg);
    arm(Clock::now() + WRITE_STALL);
    auto written = [self = shared_from_this(), msg, serializer, reply, in, head, close](
                       const error_code& ec, std::size_t) {
        self->disarm();
        if (ec) {
            if (reply->on_done) reply->on_done();
            return self->close_now();
        }
        if (in && !head) {
            auto piece = std::make_shared<std::vector<char>>(FILE_PIECE);
            return self->send_file(reply, in, piece, reply->file_size, close);
        }
        if (reply->shared && !head) return self->send_shared(reply, 0, close);
        if (reply->on_done) reply->on_done();
        self->after_reply(close);
    };
    // A file's or a shared body's header goes alone; the bytes follow from where they are.
    if (file_body || shared_body)
        http::async_write_header(socket_, *serializer, std::move(written));
    else
        http::async_write(socket_, *serializer, std::move(written));
}

void Session::send_file(std::shared_ptr<Reply> reply, std::shared_ptr<std::ifstream> in,
                        std::shared_ptr<std::vector<char>> piece, std::uint64_t left, bool close) {
    if (left == 0) {
        in.reset();
        if (reply->on_done) reply->on_done();
        return after_reply(close);
    }
    in->read(piece->data(),
             static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece->size())));
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(0, in->gcount()));
    if (got == 0) {
        // The file shrank under us: the promised length cannot be kept.
        if (reply->on_done) reply->on_done();
        return close_now();
    }
    arm(Clock::now() + WRITE_STALL);
    net::async_write(socket_, net::buffer(piece->data(), got),
                     [self = shared_from_this(), reply, in, piece, left, close](
                         const error_code& ec, std::size_t n) {
                         self->disarm();
                         if (ec) {
                             if (reply->on_done) reply->on_done();
                             return self->close_now();
                         }
                         self->send_file(reply, in, piece, left - n, close);
                     });
}

// In pieces, so that the write stall limit applies to each piece, not to the whole body.
void Session::send_shared(std::shared_ptr<Reply> reply, std::size_t sent, bool close) {
    const std::string& text = *reply->shared;
    if (sent >= text.size()) {
        if (reply->on_done) reply->on_done();
        return after_reply(close);
    }
    arm(Clock::now() + WRITE_STALL);
    net::async_write(
        socket_, net::buffer(text.data() + sent, std::min(SHARED_PIECE, text.size() - sent)),
        [self = shared_from_this(), reply, sent, close](const error_code& ec, std::size_t n) {
            self->disarm();
            if (ec) {
                if (reply->on_done) reply->on_done();
                return self->close_now();
            }
            self->send_shared(reply, sent + n, close);
        });
}

void Session::after_reply(bool close) {
    ++served_;
    if (pending() || unread_) return linger_close();
    if (close) return close_now();
    read_request();
}

void Session::refuse(int status, const std::string& detail) {
    Reply reply;
    reply.status = status;
    reply.set_text(refusal_body(detail), "application/json");
    refuse_with(std::move(reply));
}

void Session::refuse_with(Reply reply) {
    // Whatever follows the refused header block is never taken for a request.
    unread_ = true;
    write_reply(std::make_shared<Reply>(std::move(reply)), false, true);
}

// A header block the parser refused: what the filters make of its raw lines comes first (a
// declared length that is no number counts as none, a NUL in Host is a forbidden host), 400
// otherwise. The parser has taken the request line and the fields before the faulty one; the
// rest is still buffered.
void Session::refuse_unparsed() {
    const auto& msg = parser_->get();
    Request req;
    req.method = std::string(msg.method_string());
    const std::string_view target = msg.target();
    if (target.size() > MAX_TARGET_BYTES) return refuse(414, "Request-URI Too Long");
    req.path = url_decode(target.substr(0, target.find('?')), false);
    for (const auto& field : msg)
        req.headers.push_back(
            HeaderField{std::string(field.name_string()), std::string(field.value())});
    const auto raw = buffer_.cdata();
    std::string_view rest(static_cast<const char*>(raw.data()), raw.size());
    rest = rest.substr(0, rest.find("\r\n\r\n"));
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        req.headers.push_back(HeaderField{std::string(trim(line.substr(0, colon))),
                                          std::string(trim(line.substr(colon + 1)))});
    }
    Reply reply;
    if (!req.method.empty() && run_before_filters(server_.owner.table, req, reply)) {
        finish_reply(server_.owner.table, req, reply);
        return refuse_with(std::move(reply));
    }
    refuse(400, "Bad Request");
}

// Closes a connection whose request body may still be arriving: the reply has been sent; the
// sending side is shut, and what the client still sends is read and dropped (bounded in bytes
// and time) before the close, which would otherwise reset the connection under the reply.
void Session::linger_close() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    linger_read(std::make_shared<std::vector<char>>(64 * 1024), 0, Clock::now() + LINGER_LIMIT);
}

void Session::linger_read(std::shared_ptr<std::vector<char>> sink, std::uint64_t dropped,
                          Clock::time_point end) {
    if (dropped >= LINGER_BYTES) return close_now();
    arm(std::min(Clock::now() + LINGER_PAUSE, end));
    socket_.async_read_some(net::buffer(*sink), [self = shared_from_this(), sink, dropped, end](
                                                    const error_code& ec, std::size_t n) {
        self->disarm();
        if (ec || n == 0) return self->close_now();
        self->linger_read(sink, dropped + n, end);
    });
}

void Session::close_now() {
    disarm();
    body_left_ = 0;
    body_chunked_ = false;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void HttpServer::Impl::accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](const error_code& ec, tcp::socket socket) {
        on_accept(ec, std::move(socket));
    });
}

void HttpServer::Impl::on_accept(const error_code& ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (ec) {
        // Out of descriptors: the longest-idle connections make room before accepting again.
        if (descriptors_short(ec)) close_idle(IDLE_CLOSED_WHEN_SHORT);
        retry.expires_after(ACCEPT_RETRY);
        retry.async_wait([this](const error_code& e) {
            if (!e && !stopping) accept();
        });
        return;
    }
    auto session = std::make_shared<Session>(*this, std::move(socket));
    std::list<std::weak_ptr<Session>>::iterator entry;
    {
        std::lock_guard<std::mutex> hold(sessions_mutex);
        entry = sessions.insert(sessions.end(), session);
    }
    session->start(entry);
    accept();
}

void HttpServer::Impl::close_idle(std::size_t count) {
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard<std::mutex> hold(sessions_mutex);
        for (const auto& weak : sessions)
            if (auto session = weak.lock()) open.push_back(std::move(session));
    }
    std::vector<std::pair<long long, std::shared_ptr<Session>>> idle;
    for (auto& session : open)
        if (const long long since = session->idle_since(); since >= 0)
            idle.emplace_back(since, session);
    std::sort(idle.begin(), idle.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (idle.size() > count) idle.resize(count);
    for (auto& [since, session] : idle) session->close_if_idle();
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>(*this)) {}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::set_timings(const ConnectionTimings& timings) {
    impl_->timings = timings;
    if (impl_->timings.min_body_rate == 0) impl_->timings.min_body_rate = 1;
}

bool HttpServer::bind_to_port(const std::string& host, int port) {
    error_code ec;
    const auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) return false;
    auto& acceptor = impl_->acceptor;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return false;
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(LISTEN_BACKLOG, ec);
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}

int HttpServer::bind_to_any_port(const std::string& host) {
    if (!bind_to_port(host, 0)) return -1;
    error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? -1 : endpoint.port();
}

bool HttpServer::listen_after_bind() {
    Impl& impl = *impl_;
    if (!impl.acceptor.is_open()) return false;
    platform::raise_open_file_limit();
    impl.workers = std::make_unique<WorkerPool>(
        REQUEST_WORKERS, 2 * std::max(2u, std::thread::hardware_concurrency()), LONG_HANDLER);
    impl.running = true;
    net::post(impl.acceptor.get_executor(), [&impl] {
        if (impl.stopping) {
            error_code ignored;
            impl.acceptor.close(ignored);
        } else {
            impl.accept();
        }
    });
    auto run = [&impl] {
        for (;;) {
            try {
                impl.ioc.run();
                return;
            } catch (const std::exception& e) {
                get_logger("app.server")->error("HTTP I/O failed: {}", e.what());
            }
        }
    };
    std::vector<std::thread> others;
    for (int i = 1; i < IO_THREADS; ++i) others.emplace_back(run);
    run();
    for (auto& t : others) t.join();
    impl.workers->shutdown();
    impl.workers.reset();
    impl.running = false;
    return true;
}

bool HttpServer::listen(const std::string& host, int port) {
    return bind_to_port(host, port) && listen_after_bind();
}

void HttpServer::stop() {
    Impl& impl = *impl_;
    if (impl.stopping.exchange(true)) return;
    net::post(impl.acceptor.get_executor(), [&impl] {
        error_code ignored;
        impl.acceptor.close(ignored);
        impl.retry.cancel();
        impl.close_idle(static_cast<std::size_t>(-1));
    });
}

bool HttpServer::is_running() const {
    return impl_->running && !impl_->stopping;
}

}  // namespace gw
