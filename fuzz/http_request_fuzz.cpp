// Raw request bytes through the real HTTP server on loopback: header blocks, framings, bodies
// and pipelined requests of any shape. Whatever arrives, the server answers or closes, leaves no
// upload file behind, and goes on serving a plain request afterwards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "server/http_server.h"
#include "server/router.h"
#include "server/static_files.h"
#include "server/upload.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path work_dir() {
    static const fs::path dir = [] {
        char templ[] = "/tmp/gw-http-fuzz-XXXXXX";
        if (!::mkdtemp(templ)) std::abort();
        return fs::path(templ);
    }();
    return dir;
}

void add_routes(gw::Router& router) {
    router.get("/state", [](const gw::Request&) { return gw::Json{{"ok", true}}; });
    router.post("/json", [](const gw::Request&, const std::string& body) {
        return gw::Json{{"bytes", body.size()}};
    });
    router.post_streamed("/upload", 1 << 20, [](const gw::Request& req, gw::Reply& res) {
        std::unique_ptr<gw::UploadDrain> drain;
        const auto form = gw::read_upload_form(req, "file", {"note"}, [&](const std::string&) {
            drain = std::make_unique<gw::UploadDrain>(work_dir() / "upload.bin", 4096, "File");
            return drain.get();
        });
        const std::uint64_t bytes = drain ? drain->finish() : 0;
        fs::remove(work_dir() / "upload.bin");
        gw::reply_json(res, gw::Json{{"bytes", bytes}, {"fields", form.fields.size()}});
    });
    router.get_raw("/file", [](const gw::Request&, gw::Reply& res) {
        gw::reply_file(res, work_dir() / "page.html", "text/html");
    });
}

int server_port() {
    static int port = [] {
        ::signal(SIGPIPE, SIG_IGN);
        std::ofstream(work_dir() / "page.html") << std::string(70000, 'p');
        // Never destroyed: its listening thread runs until the process ends, and a static
        // server would be torn down under it by the exit handlers.
        static gw::HttpServer& server = *new gw::HttpServer;
        gw::ConnectionTimings timings;
        timings.header_deadline = 300ms;
        timings.idle_close = 300ms;
        timings.body_grace = 300ms;
        server.set_timings(timings);
        gw::Router router(server);
        add_routes(router);
        const int p = server.bind_to_any_port("127.0.0.1");
        if (p <= 0) std::abort();
        static std::thread thread([] { server.listen_after_bind(); });
        thread.detach();
        while (!server.is_running()) std::this_thread::yield();
        return p;
    }();
    return port;
}

// Sends `bytes`, ends the sending side and reads until the server closes or goes quiet for
// `quiet_ms`.
std::string exchange(const std::string& bytes, int quiet_ms = 2000) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(server_port()));
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(sock, SHUT_WR);
    std::string out;
    char buf[8192];
    for (;;) {
        pollfd pfd{sock, POLLIN, 0};
        if (::poll(&pfd, 1, quiet_ms) <= 0) break;
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(sock);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string reply = exchange(input);
    // Whatever came back is made of whole replies' starts, never of echoed request bytes.
    if (!reply.empty() && !reply.starts_with("HTTP/1.1 ")) std::abort();
    // The server must still answer; a machine under load may take a few seconds, a wedged
    // server never does.
    if (!exchange("GET /state HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 15000)
             .starts_with("HTTP/1.1 200"))
        std::abort();
    if (fs::exists(work_dir() / "upload.bin")) {
        // The handler removes it once the reply is formed; give a late clean-up a moment.
        std::this_thread::sleep_for(50ms);
        if (fs::exists(work_dir() / "upload.bin")) std::abort();
    }
    return 0;
}
