// The upload form reader on arbitrary input, three ways: as part events fed straight to the spool
// (names, file names, pieces, caps); as raw multipart bodies with arbitrary boundaries and part
// headers sent through the HTTP server on loopback, after which no spool file may be left; and
// as bodies given to the boundary scanner whole and in pieces of arbitrary sizes with the
// smallest buffer, which must split them the same way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/ingest.h"
#include "server/http_server.h"
#include "server/multipart_scan.h"
#include "server/multipart_spool.h"
#include "server/router.h"

namespace fs = std::filesystem;

namespace {

constexpr gw::SpoolLimits LIMITS{3, 64, 32};

fs::path spool_dir() {
    static const fs::path dir = [] {
        char templ[] = "/tmp/gw-multipart-fuzz-XXXXXX";
        if (!::mkdtemp(templ)) std::abort();
        return fs::path(templ);
    }();
    return dir;
}

void expect_empty_folder() {
    if (!fs::is_empty(spool_dir())) std::abort();
}

// Reads a length-prefixed piece of the input.
std::string_view take(std::string_view& in) {
    if (in.empty()) return {};
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in[0]), in.size() - 1);
    const std::string_view piece = in.substr(1, n);
    in.remove_prefix(1 + n);
    return piece;
}

void check_parts(gw::MultipartSpool& spool) {
    if (spool.parts().size() > LIMITS.max_files) std::abort();
    for (auto& part : spool.parts()) {
        if (part.path.empty()) continue;
        if (part.over_cap || !fs::exists(part.path)) std::abort();
        if (fs::file_size(part.path) != part.size || part.size > LIMITS.max_file_bytes)
            std::abort();
    }
    for (const auto& [name, value] : spool.fields())
        if (value.size() > LIMITS.max_field_bytes) std::abort();
}

void run_events(std::string_view in) {
    {
        gw::MultipartSpool spool(spool_dir(), "files", LIMITS, gw::is_fits_upload_name);
        while (!in.empty()) {
            const unsigned char op = static_cast<unsigned char>(in[0]) % 3;
            in.remove_prefix(1);
            bool go = true;
            if (op == 0) {
                const std::string name(take(in) == "f" ? "files" : "text");
                go = spool.on_header(name, std::string(take(in)));
            } else if (op == 1) {
                const std::string_view piece = take(in);
                go = spool.on_data(piece.data(), piece.size());
            } else {
                spool.finish();
            }
            if (!go) break;
        }
        spool.finish();
        check_parts(spool);
    }
    expect_empty_folder();
}

int server_port() {
    static int port = [] {
        ::signal(SIGPIPE, SIG_IGN);
        // Never destroyed: its listening thread runs until the process ends, and a static
        // server would be torn down under it by the exit handlers.
        static gw::HttpServer& server = *new gw::HttpServer;
        gw::Router(server).post_raw("/upload", [](const gw::Request& req, gw::Reply& res) {
            try {
                gw::MultipartSpool spool(spool_dir(), "files", LIMITS, gw::is_fits_upload_name);
                gw::read_multipart_spool(req, spool);
                check_parts(spool);
                res.set_text("ok", "text/plain");
            } catch (const std::exception&) {
                res.status = 400;
            }
        });
        const int p = server.bind_to_any_port("127.0.0.1");
        if (p <= 0) std::abort();
        static std::thread thread([] { server.listen_after_bind(); });
        thread.detach();
        while (!server.is_running()) std::this_thread::yield();
        return p;
    }();
    return port;
}

void run_http(std::string_view in) {
    const std::string boundary(take(in));
    const std::string body(in);
    const std::string request =
        "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: multipart/form-data; boundary=" +
        boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(server_port()));
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    char buf[4096];
    while (::recv(sock, buf, sizeof buf, 0) > 0) {
    }
    ::close(sock);
    // The client may see the connection end a moment before the handler's clean-up has run on
    // its worker; a spool file that stays is a fault.
    for (int i = 0; i < 200 && !fs::is_empty(spool_dir()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    expect_empty_folder();
}

// Every header and data piece the scanner hands on, in order, with adjacent data joined.
struct ScanLog {
    std::string events;
    bool closed = false;
};

// With `in_place`, the body is copied into the scanner's own space before each feed, and every
// data piece must still be there, unchanged, when the scanner releases its bytes.
ScanLog scan_with(std::string_view boundary, std::string_view body, std::string_view sizes,
                  std::size_t buffer, bool in_place = false) {
    ScanLog log;
    bool in_data = false;
    struct Held {
        const char* at;
        std::string bytes;
    };
    std::vector<Held> held;
    auto release = [&](const char* begin, const char* end) {
        std::erase_if(held, [&](const Held& h) {
            if (std::less<const char*>()(h.at, begin) || !std::less<const char*>()(h.at, end))
                return false;
            if (std::string_view(h.at, h.bytes.size()) != h.bytes) std::abort();
            return true;
        });
    };
    gw::MultipartScanner scanner(
        boundary,
        [&](const gw::PartHeader& h) {
            log.events += "\x01H" + std::to_string(h.name.size()) + ":" + h.name +
                          std::to_string(h.filename.size()) + ":" + h.filename;
            in_data = false;
            return true;
        },
        [&](const char* d, std::size_t n) {
            if (n == 0) std::abort();  // empty pieces are never handed on
            if (!in_data) log.events += "\x01D";
            in_data = true;
            log.events.append(d, n);
            if (in_place) held.push_back({d, std::string(d, n)});
            return true;
        },
        buffer, in_place ? gw::MultipartScanner::ReleaseFn(release) : nullptr);
    std::size_t k = 0;
    while (!body.empty()) {
        std::size_t n =
            sizes.empty()
                ? body.size()
                : std::min<std::size_t>(
                      body.size(), 1 + static_cast<unsigned char>(sizes[k++ % sizes.size()]) * 37);
        if (in_place) {
            const std::span<char> space = scanner.space();
            n = std::min(n, space.size());
            std::memcpy(space.data(), body.data(), n);
            scanner.feed(space.data(), n);
        } else {
            scanner.feed(body.data(), n);
        }
        body.remove_prefix(n);
    }
    log.closed = scanner.finish();
    return log;
}

void run_scanner(std::string_view in) {
    const std::string boundary(take(in));
    if (boundary.empty() || boundary.size() > gw::MAX_BOUNDARY) return;
    const std::string_view sizes = take(in);
    // Repeat the body so that it crosses the smallest buffer's end.
    std::string body(in);
    while (!body.empty() && body.size() < 2 * gw::MultipartScanner::MIN_BUFFER)
        body += std::string(in);
    const ScanLog whole = scan_with(boundary, body, {}, gw::MultipartScanner::DEFAULT_BUFFER);
    const ScanLog pieces = scan_with(boundary, body, sizes, 0);
    const ScanLog in_place = scan_with(boundary, body, sizes, 0, true);
    if (in_place.closed != pieces.closed || in_place.events != pieces.events) std::abort();
    // A malformed body may have handed on more or less of its data before the fault was seen.
    if (whole.closed != pieces.closed || (whole.closed && whole.events != pieces.events))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        run_http(in);
    else if (data[0] & 2)
        run_scanner(in);
    else
        run_events(in);
    return 0;
}
