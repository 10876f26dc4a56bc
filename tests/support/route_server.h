#pragma once
#include <boost/asio.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gw::test {

// A small HTTP server on a loopback port the system assigns, built on Boost.Beast so that it runs
// on every system the program does; it plays online services and other programs in tests. Each
// request is answered through the handler of its path (or the handler for every other path; 404
// without one), on a thread of its own so that a slow reply holds up no other; then the
// connection closes. Every request's path is recorded, with its User-Agent. Its listening socket
// allows address reuse, as the program's own does. Destruction closes the connections still open
// and waits for the handlers under way.
class RouteServer {
  public:
    struct Reply {
        int status = 200;
        std::string content_type = "text/plain";
        std::string body;
        std::string location;
    };
    // Takes the request target as sent (path and query).
    using Handler = std::function<Reply(const std::string& target)>;

    RouteServer();
    ~RouteServer();
    RouteServer(const RouteServer&) = delete;
    RouteServer& operator=(const RouteServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void on(const std::string& path, Handler handler);
    // Answers the paths that have no handler of their own.
    void otherwise(Handler handler);
    std::vector<std::string> paths();
    std::string last_agent();
    void clear();

  private:
    struct Session;

    void accept();
    void read(const std::shared_ptr<Session>& session);
    void answer(const std::shared_ptr<Session>& session);
    void write(const std::shared_ptr<Session>& session, const Reply& reply);

    boost::asio::io_context io_;
    // Keeps the I/O thread running until destruction, whatever happens to the acceptor.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
        io_.get_executor()};
    boost::asio::ip::tcp::acceptor acceptor_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::list<std::weak_ptr<Session>> sessions_;  // touched on the I/O thread only
    std::mutex mutex_;
    std::list<std::thread> handlers_;
    std::map<std::string, Handler> routes_;
    Handler otherwise_;
    std::vector<std::string> paths_;
    std::string agent_;
};

}  // namespace gw::test
