/*
 * Serves HTTP on a loopback port with one I/O thread running io_, which accepts connections, reads
 * one request from each and writes its reply. answer() records the path and User-Agent under
 * mutex_, then runs the chosen handler on a new thread kept in handlers_. That thread posts the
 * reply back to io_, so sockets and sessions_ are used on the I/O thread only. Destruction closes
 * everything on the I/O thread, joins the handler threads, then lets io_ run dry.
 */
#include "support/route_server.h"

#include <boost/beast.hpp>

#include <future>

namespace gw::test {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

// Shared by the pending read or write and by the handler thread's closure, so it lives until the
// last of them finishes.
struct RouteServer::Session {
    explicit Session(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;

    void close() {
        boost::system::error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }
};

// Port 0 lets the system choose; the first accept is queued before the thread starts running io_.
RouteServer::RouteServer() : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

RouteServer::~RouteServer() {
    stopping_ = true;
    // Nothing new is read or accepted once the I/O thread has closed everything.
    std::promise<void> closed;
    // Closing runs on the I/O thread because the sockets and sessions_ belong to it; waiting on
    // the promise keeps `closed` alive until the lambda has run.
    net::post(io_, [this, &closed] {
        boost::system::error_code ec;
        acceptor_.close(ec);
        for (const auto& held : sessions_)
            if (auto session = held.lock()) session->close();
        closed.set_value();
    });
    closed.get_future().wait();
    // Swapped out under the lock so that the joins below run without mutex_ held.
    std::list<std::thread> handlers;
    {
        std::lock_guard lock(mutex_);
        handlers.swap(handlers_);
    }
    for (auto& t : handlers) t.join();
    // The replies of those handlers fail at once on their closed connections.
    work_.reset();
    thread_.join();
}

void RouteServer::on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

void RouteServer::otherwise(Handler handler) {
    std::lock_guard lock(mutex_);
    otherwise_ = std::move(handler);
}

std::vector<std::string> RouteServer::paths() {
    std::lock_guard lock(mutex_);
    return paths_;
}

std::string RouteServer::last_agent() {
    std::lock_guard lock(mutex_);
    return agent_;
}

void RouteServer::clear() {
    std::lock_guard lock(mutex_);
    paths_.clear();
}

void RouteServer::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec) return;
        auto session = std::make_shared<Session>(std::move(socket));
        // Expired entries are connections that have already finished; pruning them keeps the list
        // from growing with every request.
        sessions_.remove_if([](const std::weak_ptr<Session>& held) { return held.expired(); });
        sessions_.push_back(session);
        read(session);
        accept();
    });
}

void RouteServer::read(const std::shared_ptr<Session>& session) {
    http::async_read(session->socket, session->buffer, session->request,
                     [this, session](boost::system::error_code ec, std::size_t) {
                         if (ec || stopping_) return session->close();
                         answer(session);
                     });
}

void RouteServer::answer(const std::shared_ptr<Session>& session) {
    const std::string target(session->request.target());
    // The query is cut off for matching and recording: "/tile?z=3" gives "/tile", while the
    // handler still gets the whole target.
    const std::string path = target.substr(0, target.find('?'));
    Handler handler;
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    agent_ = std::string(session->request[http::field::user_agent]);
    if (auto it = routes_.find(path); it != routes_.end())
        handler = it->second;
    else
        handler = otherwise_;
    handlers_.emplace_back([this, session, target, handler] {
        // A missing handler leaves this 404; an exception from the handler becomes a 500 carrying
        // its message.
        Reply reply{404, "text/plain", "not found", ""};
        try {
            if (handler) reply = handler(target);
        } catch (const std::exception& e) {
            reply = {500, "text/plain", e.what(), ""};
        }
        net::post(io_, [this, session, reply] { write(session, reply); });
    });
}

void RouteServer::write(const std::shared_ptr<Session>& session, const Reply& reply) {
    auto& res = session->response;
    res.result(static_cast<unsigned>(reply.status));
    res.version(11);
    res.set(http::field::content_type, reply.content_type);
    if (!reply.location.empty()) res.set(http::field::location, reply.location);
    res.keep_alive(false);
    res.body() = reply.body;
    res.prepare_payload();
    http::async_write(session->socket, res,
                      [session](boost::system::error_code, std::size_t) { session->close(); });
}

}  // namespace gw::test
