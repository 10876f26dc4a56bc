/*
 * Checks the request frame around every route: the Host and same-origin guards, declared-size
 * limits, activity stamping, cache headers, reason phrases, static serving and path traversal. It
 * also checks resilience to malformed, pipelined and body-carrying requests. Most tests use a full
 * TestServer. Cases that a client library would rewrite are sent as raw bytes with raw_exchange
 * and read back with raw_status. FrameLimitTest builds a bare HttpServer and Router so the size
 * filter can be checked against limits registered by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "common/json.h"
#include "server/guards.h"
#include "server/http_server.h"
#include "server/router.h"
#include "shell/activity.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

Json body_of(const Result& res) {
    return Json::parse(res->body);
}

class FrameTest : public ::testing::Test {
  protected:
    TestServer srv;
    // Pairs a host name with the server's real port, since Origin must match host and port
    // exactly.
    std::string at_port(const std::string& name) const {
        return name + ":" + std::to_string(srv.port);
    }
};

TEST_F(FrameTest, HostGuardAcceptsOnlyLoopbackNames) {
    struct Case {
        std::string host;
        int status;
    };
    // Loopback names pass with or without a port, in any case and with surrounding spaces, and the
    // port value itself is not checked. "[::1]" needs a port to pass, and "localhost.evil" shows
    // that a matching prefix is not enough.
    const Case cases[] = {
        {"127.0.0.1:8407", 200},
        {"localhost", 200},
        {"LOCALHOST:8407", 200},
        {"[::1]:8407", 200},
        {"testserver", 200},
        {" localhost:1 ", 200},
        {"[::1]", 403},
        {"", 403},
        {"192.168.1.20:8407", 403},
        {"evil.example:8407", 403},
        {"localhost.evil:80", 403},
    };
    for (const auto& c : cases) {
        auto res = srv.client->Get("/api/state", {{"Host", c.host}});
        ASSERT_TRUE(res) << c.host;
        EXPECT_EQ(res->status, c.status) << "host '" << c.host << "'";
        if (c.status == 403) {
            EXPECT_EQ(body_of(res), (Json{{"detail", "forbidden host"}}));
        }
    }
}

TEST_F(FrameTest, MissingHostHeaderIsRefused) {
    // Sent raw with no Host line at all, and refused like a foreign host.
    const auto raw = raw_exchange(srv.port, "GET /api/state HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw_status(raw), 403);
    EXPECT_NE(raw.find("{\"detail\":\"forbidden host\"}"), std::string::npos);
}

TEST(FrameEnvTest, ExtraHostFromEnvironment) {
    ::setenv("GLOAMWICK_ALLOW_HOST", "  192.168.1.20 \t", 1);
    TestServer srv;
    ::unsetenv("GLOAMWICK_ALLOW_HOST");
    EXPECT_EQ(srv.client->Get("/api/state", {{"Host", "192.168.1.20:8407"}})->status, 200);
    EXPECT_EQ(srv.client->Get("/api/state", {{"Host", "192.168.1.21:8407"}})->status, 403);
    // Read when the application is built, not per request.
    TestServer later;
    EXPECT_EQ(later.client->Get("/api/state", {{"Host", "192.168.1.20:8407"}})->status, 403);
}

TEST_F(FrameTest, SameOriginGuard) {
    const std::string host = at_port("127.0.0.1");
    struct Case {
        Headers headers;
        int status;
    };
    const Case cases[] = {
        {{{"Sec-Fetch-Site", "same-origin"}}, 200},
        {{{"Sec-Fetch-Site", " None "}}, 200},
        {{{"Sec-Fetch-Site", "same-site"}}, 403},
        {{{"Sec-Fetch-Site", "cross-site"}}, 403},
        {{{"Origin", "null"}}, 200},
        {{{"Origin", "http://" + host}}, 200},
        {{{"Origin", "HTTP://" + host + "//"}}, 200},
        {{{"Origin", "https://" + host}}, 200},
        {{{"Origin", "http://" + at_port("localhost")}}, 403},
        {{{"Origin", "http://127.0.0.1"}}, 403},
        {{{"Origin", "http://evil.example"}, {"Sec-Fetch-Site", "same-origin"}}, 403},
    };
    for (const auto& c : cases) {
        auto res = srv.client->Get("/api/state", c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status)
            << c.headers.begin()->first << ": " << c.headers.begin()->second;
        if (c.status == 403) {
            EXPECT_EQ(body_of(res), (Json{{"detail", "cross-site request rejected"}}));
        }
    }
}

// The size filter runs before the host guard, so a refused host still gets 413.
TEST_F(FrameTest, DeclaredSizeLimitsComeFirst) {
    struct Case {
        std::string path;
        std::string length;
        int status;
        std::string detail;
    };
    // The limit is 64 × 1048576 = 67108864 bytes, so 67108865 is one over. Signs and spaces are
    // tolerated. "abc" and negatives are not taken as over the limit and fall through to the host
    // guard's 403, while an overflowing number counts as too large. /api/panorama/x/image has no
    // such limit.
    const Case cases[] = {
        {"/api/panorama", "67108865", 413, "upload too large (max 64 MB per request)"},
        {"/api/panorama", " +67108865 ", 413, "upload too large (max 64 MB per request)"},
        {"/api/panorama", "67108864", 403, "forbidden host"},
        {"/api/panorama", "abc", 403, "forbidden host"},
        {"/api/panorama", "-99999999999", 403, "forbidden host"},
        {"/api/panorama", "99999999999999999999999999", 413,
         "upload too large (max 64 MB per request)"},
        {"/api/panorama/x/image", "67108865", 403, "forbidden host"},
    };
    for (const auto& c : cases) {
        const auto raw = raw_exchange(srv.port, "POST " + c.path +
                                                    " HTTP/1.1\r\nHost: evil.example\r\n"
                                                    "Content-Length: " +
                                                    c.length + "\r\n\r\n");
        EXPECT_EQ(raw_status(raw), c.status) << c.path << " " << c.length;
        EXPECT_NE(raw.find(dump_compact(Json{{"detail", c.detail}})), std::string::npos) << raw;
    }
}

// An upload route declares its limit where it is registered, and the size filter reads it:
// plain paths match only themselves, patterns match the whole path.
TEST(FrameLimitTest, RegisteredLimitsAreWhatTheSizeFilterReads) {
    // A bare server whose only before-hook is the size filter. There is no host guard here, so
    // every answered request reaches either its handler or the size refusal.
    HttpServer server;
    Router router(server);
    const auto accept = [](const Request&, Reply& res) { reply_json(res, Json{{"ok", true}}); };
    router.post_streamed("/big", 3 * 1048576, accept);
    router.post_streamed("/item/([^/]+)/file", 1048576, accept);
    router.post_streamed("/free", NO_DECLARED_LIMIT, accept);
    Activity activity;
    server.table.before.push_back([&](const Request& req, Reply& res) {
        return touch_before(req, res, server.table.limits, activity);
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    struct Case {
        std::string path;
        std::string length;
        int status;
    };
    // 3 × 1048576 = 3145728 is allowed and one byte more is refused. "/big/x" and "/item/7/file/x"
    // match no registered limit, get no reply (status 0) and wait for a body. NO_DECLARED_LIMIT
    // lets a huge length through.
    const Case cases[] = {
        {"/big", "3145729", 413},         {"/big", "3145728", 200},
        {"/big/x", "3145729", 0},         {"/item/7/file", "1048577", 413},
        {"/item/7/file/x", "1048577", 0}, {"/free", "99999999999", 200},
    };
    for (const auto& c : cases) {
        // Replies come at once; an unrouted path's silence is checked for 300 ms.
        const auto raw = raw_exchange(port,
                                      "POST " + c.path +
                                          " HTTP/1.1\r\nHost: localhost\r\n"
                                          "Content-Length: " +
                                          c.length + "\r\n\r\n",
                                      c.status == 0 ? 300 : 3000);
        if (c.status == 413) {
            EXPECT_EQ(raw_status(raw), 413) << c.path << " " << c.length;
            const std::uint64_t limit = c.path == "/big" ? 3145728 : 1048576;
            // The message's MB figure comes from limit_mb of the registered limit, not from a
            // fixed text.
            EXPECT_NE(raw.find("upload too large (max " + limit_mb(limit) + " MB per request)"),
                      std::string::npos);
        } else {
            // Unrouted paths wait for their body; routed ones reach their handler.
            EXPECT_EQ(raw_status(raw), c.status == 200 ? 200 : 0) << c.path << " " << c.length;
        }
    }
    // stop must come before join, or the listening thread would never return.
    server.stop();
    serving.join();
}

TEST_F(FrameTest, RefusedRequestsCountAsActivity) {
    // last_request is reset to 0. A request refused by the host guard must still move it past 1e9.
    app_activity(*srv.app).last_request = 0.0;
    srv.client->Get("/api/state", {{"Host", "evil.example"}});
    EXPECT_GT(app_activity(*srv.app).last_request.load(), 1e9);
}

TEST_F(FrameTest, InterfaceFilesAreNeverCached) {
    struct Case {
        std::string path;
        std::string host;
        bool no_store;
    };
    // Interface files get no-store whatever the host and even when missing (/js/missing.js). API
    // replies and a missing .css outside the interface paths do not.
    const Case cases[] = {
        {"/style.css", "evil.example", true}, {"/", "localhost", true},
        {"/index.html", "localhost", true},   {"/js/missing.js", "localhost", true},
        {"/favicon.ico", "localhost", true},  {"/api/state", "localhost", false},
        {"/missing.css", "localhost", false},
    };
    for (const auto& c : cases) {
        auto res = srv.client->Get(c.path, {{"Host", c.host}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("Cache-Control"), c.no_store ? "no-store" : "") << c.path;
    }
}

TEST_F(FrameTest, UnroutedPathsGetReasonPhrases) {
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string detail;
    };
    // An unknown path gets 404. A known path with a method it lacks gets 405, with the reason
    // phrase as detail.
    const Case cases[] = {
        {"GET", "/nothing/here", 404, "Not Found"},
        {"GET", "/js", 404, "Not Found"},
        {"POST", "/nothing/here", 405, "Method Not Allowed"},
        {"DELETE", "/api/state", 405, "Method Not Allowed"},
        {"PUT", "/index.html", 405, "Method Not Allowed"},
        {"PATCH", "/api/sites", 405, "Method Not Allowed"},
    };
    for (const auto& c : cases) {
        auto res = srv.client->send(c.method, c.path);
        ASSERT_TRUE(res) << c.method << " " << c.path;
        EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(body_of(res), (Json{{"detail", c.detail}})) << c.method << " " << c.path;
    }
}

TEST_F(FrameTest, IndexAndStaticFiles) {
    auto index = srv.client->Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("<html"), std::string::npos);
    // "/" and "/index.html" serve the same bytes.
    EXPECT_EQ(srv.client->Get("/index.html")->body, index->body);

    auto head = srv.client->Head("/index.html");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    // HEAD gives no body but the Content-Length of the full GET body.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(index->body.size()));
}

// Paths that climb out of the static folder are never served, however they are spelled.
TEST_F(FrameTest, TraversalIsNeverServed) {
    // Covers dot segments spelled plainly, percent-encoded, with backslashes, with a NUL, as a
    // drive path or with a doubled slash. Each must end in 404 or 400, and the reply must show
    // none of the target files' contents.
    const char* paths[] = {
        "/../CMakeLists.txt",   "/%2e%2e/CMakeLists.txt",       "/js/..%2f..%2fCMakeLists.txt",
        "/..%5cCMakeLists.txt", "/%2e%2e%5cCMakeLists.txt",     "//etc/passwd",
        "/%2fetc%2fpasswd",     "/static/../../CMakeLists.txt", "/..",
        "/index.html%00.png",   "/C:/Windows/win.ini",          "/./../src/main.cpp",
    };
    for (const char* p : paths) {
        const auto raw =
            raw_exchange(srv.port, std::string("GET ") + p +
                                       " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        const int status = raw_status(raw);
        EXPECT_TRUE(status == 404 || status == 400) << p << " -> " << status;
        EXPECT_EQ(raw.find("project("), std::string::npos) << p;
        EXPECT_EQ(raw.find("root:"), std::string::npos) << p;
    }
}

TEST_F(FrameTest, MalformedRequestsNeverStopTheServer) {
    const std::string huge_header =
        "GET / HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(200000, 'a') + "\r\n\r\n";
    const std::string long_uri =
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Each input breaks a different layer: binary junk, a bad request line, an unknown method or
    // version, oversized header and URI, a bad body, bad chunking, a short body, a bad Range and a
    // truncated multipart.
    const std::string inputs[] = {
        std::string("\x00\xff\xfe garbage\r\n\r\n", 16),
        "NONSENSE\r\n\r\n",
        "BREW /coffee HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        huge_header,
        long_uri,
        "POST /api/settings HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nnot json!!",
        "POST /api/settings HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: "
        "chunked\r\n\r\nzz\r\nxx\r\n",
        "POST /api/settings HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\n",
        "GET /api/state HTTP/1.1\r\nHost: localhost\r\nRange: bytes=zz\r\n\r\n",
        "POST /api/panorama HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; "
        "boundary=x\r\n"
        "Content-Length: 20\r\n\r\n--x\r\ngarbage garbage",
    };
    // The replies do not matter, only that the server goes on: no need to wait for the ones that
    // never come (a body that never arrives, a kept-alive connection).
    for (const auto& in : inputs) raw_exchange(srv.port, in, 200);
    // A new client, so the check does not reuse a connection opened before the junk.
    auto res = srv.new_client()->Get("/api/state");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// Bytes of a refused request's body must never be read as a request of their own.
TEST_F(FrameTest, UnreadBodyIsNeverTakenForAnotherRequest) {
    // A complete request sent as another request's body. Whether the first is refused or answered,
    // its body must be read and discarded, not parsed.
    const std::string smuggled = "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
    struct Case {
        std::string head;
    };
    const Case cases[] = {
        {"POST /api/settings HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n"},
        {"POST /nothing HTTP/1.1\r\nHost: localhost\r\n"},
        {"GET /api/state HTTP/1.1\r\nHost: localhost\r\n"},
        {"POST /api/panorama HTTP/1.1\r\nHost: evil.example\r\n"},
    };
    for (const auto& c : cases) {
        const auto raw = raw_exchange(
            srv.port,
            c.head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
            1500);
        EXPECT_GT(raw_status(raw), 0) << c.head;
        // Searching from offset 1 skips the first status line, so any second one means the body
        // was served as a request.
        EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << c.head << "\n" << raw;
    }
}

TEST_F(FrameTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    const std::string one = "GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const std::string last =
        "GET /api/state HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    // Four pipelined requests on one connection, the last closing it. Each must get its own 200.
    const auto raw = raw_exchange(srv.port, one + one + one + last, 3000);
    size_t count = 0;
    for (size_t at = raw.find("HTTP/1.1 200"); at != std::string::npos;
         at = raw.find("HTTP/1.1 200", at + 1))
        ++count;
    EXPECT_EQ(count, 4u);
}

}  // namespace
}  // namespace gw::test
