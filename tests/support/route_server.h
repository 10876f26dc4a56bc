#pragma once
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gw::test {

// A small HTTP server on a loopback port the system assigns, built on Boost.Beast so that it runs
// on every system the program does. Each GET path answers through its handler; unknown paths
// get 404. Every request's target is recorded, with its User-Agent.
class RouteServer {
  public:
    struct Reply {
        int status = 200;
        std::string content_type = "text/plain";
        std::string body;
        std::string location;
    };
    using Handler = std::function<Reply(const std::string& target)>;

    RouteServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~RouteServer() {
        io_.stop();
        thread_.join();
        std::list<std::thread> sessions;
        {
            std::lock_guard lock(mutex_);
            sessions.swap(sessions_);
        }
        for (auto& t : sessions) t.join();
    }
    RouteServer(const RouteServer&) = delete;
    RouteServer& operator=(const RouteServer&) = delete;

    int port() const { return acceptor_.local_endpoint().port(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
    void on(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(handler);
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::string last_agent() {
        std::lock_guard lock(mutex_);
        return agent_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        paths_.clear();
    }

  private:
    void accept() {
        acceptor_.async_accept(
            [this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
                if (ec) return;
                std::lock_guard lock(mutex_);
                sessions_.emplace_back([this, s = std::move(socket)]() mutable { serve(s); });
                accept();
            });
    }

    void serve(boost::asio::ip::tcp::socket& socket) {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> req;
        boost::system::error_code ec;
        http::read(socket, buffer, req, ec);
        if (ec) return;
        const std::string target(req.target());
        const std::string path = target.substr(0, target.find('?'));
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            paths_.push_back(path);
            agent_ = std::string(req[http::field::user_agent]);
            if (auto it = routes_.find(path); it != routes_.end()) handler = it->second;
        }
        const Reply r = handler ? handler(target) : Reply{404, "text/plain", "not found", ""};
        http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
        res.set(http::field::content_type, r.content_type);
        if (!r.location.empty()) res.set(http::field::location, r.location);
        res.keep_alive(false);
        res.body() = r.body;
        res.prepare_payload();
        http::write(socket, res, ec);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    std::list<std::thread> sessions_;
    std::map<std::string, Handler> routes_;
    std::vector<std::string> paths_;
    std::string agent_;
};

}  // namespace gw::test
