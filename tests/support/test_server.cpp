/*
 * Starts the application on a loopback port for tests, with its base directory, database and
 * client in one TempDir, and adds helpers for JSON requests and raw socket exchanges. The
 * destructor undoes the constructor's steps in reverse order.
 */
#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "shell/paths.h"
#include "support/free_port.h"

namespace gw::test {

namespace {

int connect_loopback(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

}  // namespace

AppConfig quiet_config() {
    AppConfig config = app_config_from_env();
    config.prefetch = false;
    config.hash_pass = false;
    return config;
}

TestServer::TestServer(const std::string& advanced_csv,
                       const std::function<void(AppConfig&)>& adjust) {
    // Set before make_app_dirs, data_dir and default_archive_dir, which then all resolve inside
    // the temporary folder.
    set_base_dir_override(dir.path());
    make_app_dirs();
    const auto csv = dir / "openned.csv";
    if (!advanced_csv.empty()) write_file(csv, advanced_csv);
    db = std::make_unique<Database>(
        DatabasePaths{data_dir() / "gloamwick.db", csv, default_archive_dir()});
    AppConfig config = quiet_config();
    if (adjust) adjust(config);
    app = create_app(*db, std::move(config));
    // A port found free may be taken again before start_server binds it, so up to 20 candidates
    // are tried.
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const int candidate = free_loopback_port();
        if (candidate > 0 && start_server(*app, "127.0.0.1", candidate)) port = candidate;
    }
    if (port == 0) throw std::runtime_error("test server could not bind a loopback port");
    client = new_client();
    // Polls /api/state up to 100 times at 20 ms, about two seconds in all; the constructor returns
    // either way.
    for (int i = 0; i < 100; ++i) {
        if (auto res = client->Get("/api/state")) break;
        ::usleep(20000);
    }
}

TestServer::~TestServer() {
    client.reset();
    if (app) stop_server(*app, 10.0);
    // The application was built on *db, so it goes before the database, and the base directory
    // override is cleared last.
    app.reset();
    db.reset();
    set_base_dir_override(std::nullopt);
}

std::unique_ptr<HttpClient> TestServer::new_client() const {
    auto c = std::make_unique<HttpClient>("127.0.0.1", port);
    c->set_read_timeout(std::chrono::seconds(30));
    c->set_write_timeout(std::chrono::seconds(30));
    return c;
}

Result post_json(HttpClient& client, const std::string& path, const Json& body) {
    return client.Post(path, body.dump(), "application/json");
}

Result put_json(HttpClient& client, const std::string& path, const Json& body) {
    return client.Put(path, body.dump(), "application/json");
}

Json json_of(const Result& res) {
    if (!res) return Json(Json::value_t::discarded);
    // With exceptions turned off, a body that is not JSON parses to a discarded value instead of
    // throwing.
    return Json::parse(res->body, nullptr, false);
}

std::string raw_exchange(int port, const std::string& bytes, int timeout_ms) {
    const int sock = connect_loopback(port);
    if (sock < 0) return {};
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd pfd{sock, POLLIN, 0};
        // The timeout applies to each wait, so a server that keeps sending can hold this loop
        // longer than timeout_ms.
        if (::poll(&pfd, 1, timeout_ms) <= 0) break;
        const ssize_t n = ::recv(sock, buf, sizeof(buf), 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(sock);
    return out;
}

int raw_status(const std::string& raw) {
    // Bytes 9 to 11 hold the code: "HTTP/1.1 403 Forbidden" gives "403", hence the prefix and
    // 12-byte checks.
    if (raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12) return 0;
    return std::atoi(raw.substr(9, 3).c_str());
}

}  // namespace gw::test
