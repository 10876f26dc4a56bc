// The connection policy's time limits, with the waits shortened: slow header blocks get 408,
// idle keep-alive connections close, bodies must keep a minimum average rate. A real server on
// a loopback port, raw sockets as clients.
#include "server/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/http_error.h"
#include "server/router.h"
#include "support/raw_client.h"
#include "support/serving.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string HELLO = "GET /hello HTTP/1.1\r\nHost: localhost\r\n\r\n";

// A bare server with two routes and shortened limits.
class HttpServerTimings : public ::testing::Test {
  protected:
    HttpServer server;
    std::unique_ptr<Serving> serving;
    int port = 0;

    void SetUp() override {
        ConnectionTimings timings;
        timings.header_deadline = 400ms;
        timings.idle_close = 400ms;
        timings.body_grace = 400ms;
        timings.min_body_rate = 1000;
        server.set_timings(timings);
        Router router(server);
        router.get_raw("/hello",
                       [](const Request&, Reply& res) { res.set_text("hi", "text/plain"); });
        router.post_raw("/count", [](const Request& req, Reply& res) {
            std::size_t size = 0;
            if (!req.read_body([&](const char*, std::size_t n) {
                    size += n;
                    return true;
                }))
                throw HttpError(400, "There was an error parsing the body");
            res.set_text(std::to_string(size), "text/plain");
        });
        serving = std::make_unique<Serving>(server);
        port = serving->port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override { serving.reset(); }
    // An ordinary client is answered at once meanwhile.
    void expect_served() {
        HttpClient client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(1));
        auto res = client.Get("/hello");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, "hi");
    }
    // Sends `body_size` bytes of body in pieces of `piece` bytes every `every`, until all is sent,
    // the server answers, or `limit` passes; gives the server's reply.
    std::string trickle_body(RawClient& conn, size_t body_size, size_t piece,
                             std::chrono::milliseconds every, std::chrono::milliseconds limit) {
        const std::string head = "POST /count HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                 std::to_string(body_size) + "\r\n\r\n";
        EXPECT_TRUE(conn.send(head));
        const auto until = Clock::now() + limit;
        for (size_t sent = 0; sent < body_size && Clock::now() < until; sent += piece) {
            if (conn.readable(0) || !conn.send(std::string(std::min(piece, body_size - sent), 'b')))
                break;
            std::this_thread::sleep_for(every);
        }
        return conn.receive(2000, "\r\n\r\n");
    }
};

TEST_F(HttpServerTimings, HeadersThatStallGet408AndIdleConnectionsClose) {
    RawClient slow(port);
    RawClient idle(port);
    RawClient kept(port);
    ASSERT_TRUE(slow.connected() && idle.connected() && kept.connected());
    // One served request, then nothing more on that connection.
    ASSERT_TRUE(kept.send(HELLO));
    EXPECT_NE(kept.receive(1000, "hi").find("HTTP/1.1 200"), std::string::npos);

    const auto start = Clock::now();
    ASSERT_TRUE(slow.send("GET /hello HTTP/1.1\r\nHost: localhost\r\nX-Slow: "));
    std::string told;
    while (Clock::now() - start < 5s && told.empty()) {
        slow.send("a");
        told = slow.receive(100);
    }
    told += slow.receive(1000);
    const auto took = Clock::now() - start;
    EXPECT_EQ(raw_status(told), 408) << told;
    EXPECT_NE(told.find("{\"detail\":\"Request Timeout\"}"), std::string::npos) << told;
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 4s);

    // An idle connection is closed without a word, a kept-alive one too.
    for (RawClient* quiet : {&idle, &kept}) {
        EXPECT_EQ(quiet->receive(2000), "");
        EXPECT_TRUE(quiet->closed_by_server());
    }
    expect_served();
}

// The rule is an average rate after a grace time, not a deadline for the whole body.
TEST_F(HttpServerTimings, BodiesMustKeepAMinimumAverageRate) {
    struct Case {
        size_t piece;
        std::chrono::milliseconds every;
        int status;
    };
    // 1000 bytes per second are required after 400 ms of grace; 4000 bytes are sent. The fast
    // case keeps the rate even if the sender runs at a quarter of its pace.
    const Case cases[] = {
        {200, 50ms, 200},  // 4000 B/s for a second: well past the grace, still fine
        {10, 50ms, 400},   // 200 B/s: cut off soon after the grace
    };
    for (const auto& c : cases) {
        RawClient conn(port);
        ASSERT_TRUE(conn.connected());
        const auto start = Clock::now();
        std::string reply = trickle_body(conn, 4000, c.piece, c.every, 5000ms);
        const auto took = Clock::now() - start;
        EXPECT_EQ(raw_status(reply), c.status) << reply;
        if (c.status == 200) {
            if (reply.find("\r\n\r\n4000") == std::string::npos) reply += conn.receive(500, "4000");
            EXPECT_NE(reply.find("\r\n\r\n4000"), std::string::npos) << reply;
            EXPECT_GE(took, 900ms);
        } else {
            EXPECT_LT(took, 2500ms);
            conn.receive(1000);
            EXPECT_TRUE(conn.closed_by_server());
        }
    }
    expect_served();
}

// Replies are gathered into one send; an interim 100 Continue must still go out before the
// server waits for the body.
TEST_F(HttpServerTimings, ContinueIsSentBeforeTheBodyIsAwaited) {
    RawClient conn(port);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(
        conn.send("POST /count HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
                  "Content-Length: 5\r\n\r\n"));
    const std::string interim = conn.receive(1000, "\r\n\r\n");
    ASSERT_EQ(raw_status(interim), 100) << interim;
    ASSERT_TRUE(conn.send("hello"));
    const std::string reply = conn.receive(1000, "\r\n\r\n5");
    EXPECT_EQ(raw_status(reply), 200) << reply;
    // The connection stays open for a next request, served as usual.
    ASSERT_TRUE(conn.send(HELLO));
    EXPECT_NE(conn.receive(1000, "hi").find("HTTP/1.1 200"), std::string::npos);
}

// What the parser refuses (a request line or header it cannot read, a doubtful length) is
// answered 400 on a closed connection, and the server goes on.
TEST_F(HttpServerTimings, RequestsTheParserRefusesGet400AndAClose) {
    const std::string cases[] = {
        "GET /hello HTTP/1.1\r\nHost: localhost\r\nNo colon here\r\n\r\n",
        "GET /hello HTTP/1.1\r\nHost: localhost\r\nX-Bad\x01: v\r\n\r\n",
        "GET /he llo HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "POST /count HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n"
        "hello",
        "POST /count HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nxx\r\n",
    };
    for (const auto& request : cases) {
        RawClient conn(port);
        ASSERT_TRUE(conn.connected());
        ASSERT_TRUE(conn.send(request));
        const std::string reply = conn.receive(3000);
        EXPECT_EQ(raw_status(reply), 400) << request;
        EXPECT_TRUE(conn.closed_by_server()) << request;
    }
    expect_served();
}

// Targets beyond 8 KiB are answered 414 whether the rest of the header block parses or not;
// the server goes on (route matching never sees them).
TEST_F(HttpServerTimings, OverlongTargetsGet414) {
    for (const std::size_t length : {8 * 1024 + 1, 60'000}) {
        for (const char* rest :
             {"Host: localhost\r\n\r\n", "Host: localhost\r\nNo colon\r\n\r\n"}) {
            RawClient conn(port);
            ASSERT_TRUE(conn.connected());
            ASSERT_TRUE(conn.send("GET /" + std::string(length, 'a') + " HTTP/1.1\r\n" + rest));
            EXPECT_EQ(raw_status(conn.receive(3000)), 414) << length << " " << rest;
        }
    }
    RawClient conn(port);
    ASSERT_TRUE(
        conn.send("GET /hello?" + std::string(8000, 'q') + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_EQ(raw_status(conn.receive(3000, "hi")), 200);
    expect_served();
}

int thread_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Connections wait for their requests on the I/O threads: however many are open, idle or
// sending their headers slowly, the process runs the same threads and serves at once.
TEST_F(HttpServerTimings, ThreadCountHoldsWhateverTheConnections) {
    expect_served();
    const int before = thread_count();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 300; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(held.back()->connected());
    }
    for (int i = 0; i < 16; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        held.back()->send("GET /hello HTTP/1.1\r\nX-Slow: ");
    }
    expect_served();
    // Threads of earlier tests may still be ending meanwhile; none may have been added.
    EXPECT_LE(thread_count(), before);
}

}  // namespace
}  // namespace gw::test
