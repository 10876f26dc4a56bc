// The tests' own HTTP client against a bare server: a kept connection that the server closed
// meanwhile, bodies that a provider streams, replies handed on in pieces, and the failures that
// give no result.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/http_error.h"
#include "server/http_server.h"
#include "server/router.h"
#include "support/free_port.h"
#include "support/http_client.h"
#include "support/serving.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

// The bytes of a body, told apart by position: a piece sent twice or left out shows.
std::string body_bytes(std::size_t size) {
    std::string out(size, '\0');
    // (i*7)%26 makes a 26-byte cycle. The 7000- and 9000-byte pieces used below are not multiples
    // of 26, so a repeated or dropped piece breaks the pattern.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i * 7 % 26);
    return out;
}

// Runs a bare HttpServer with four raw routes. Serving is reset in TearDown so the server stops
// before the fixture is destroyed.
class TestClient : public ::testing::Test {
  protected:
    HttpServer server;
    std::unique_ptr<Serving> serving;
    int port = 0;

    void SetUp() override {
        ConnectionTimings timings;
        // 200ms is below the 400ms pause in the kept-connection test, so the server closes that
        // connection between requests.
        timings.idle_close = 200ms;
        server.set_timings(timings);
        Router router(server);
        router.get_raw("/echo", [](const Request& req, Reply& res) {
            res.set_text(req.method + " " + req.target + " " + req.header("X-Tag"), "text/plain");
        });
        router.get_raw("/big", [](const Request&, Reply& res) {
            res.set_text(body_bytes(300'000), "application/octet-stream");
        });
        router.get_raw("/slow", [](const Request&, Reply& res) {
            std::this_thread::sleep_for(1s);
            res.set_text("late", "text/plain");
        });
        // Answers whether the body is the one body_bytes() makes, and its type.
        router.post_raw("/check", [](const Request& req, Reply& res) {
            std::string body;
            if (!req.read_body([&](const char* data, std::size_t n) {
                    body.append(data, n);
                    return true;
                }))
                throw HttpError(400, "There was an error parsing the body");
            // Compared against a pattern of the received length, so truncation alone still reads
            // as whole; the size is reported separately for that.
            const bool whole = body == body_bytes(body.size());
            res.set_text(std::to_string(body.size()) + (whole ? " whole " : " garbled ") +
                             req.header("Content-Type"),
                         "text/plain");
        });
        serving = std::make_unique<Serving>(server);
        port = serving->port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override { serving.reset(); }
};

TEST_F(TestClient, AKeptConnectionIsOpenedAgainOnceTheServerHasClosedIt) {
    HttpClient client("127.0.0.1", port);
    client.set_keep_alive(true);
    for (const char* tag : {"one", "two", "three"}) {
        // The header name is sent in lower case while the route reads X-Tag, and the reply's
        // content-type is read in lower case too, so header names are matched without regard to
        // case.
        auto res = client.Get("/echo?x=1", {{"x-tag", tag}});
        ASSERT_TRUE(res) << tag;
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, std::string("GET /echo?x=1 ") + tag);
        EXPECT_EQ(res->get_header_value("content-type"), "text/plain");
        std::this_thread::sleep_for(400ms);  // past the server's idle limit
    }
}

TEST_F(TestClient, StreamedBodiesArriveWholeAndRepliesCanBeTakenInPieces) {
    constexpr std::size_t SIZE = 200'000;
    const std::string body = body_bytes(SIZE);
    HttpClient client("127.0.0.1", port);

    auto sized = client.Post(
        "/check", SIZE,
        [&](std::size_t offset, std::size_t length, DataSink& sink) {
            // Writes at most 7000 bytes although more is asked for, so the client must call again
            // from the new offset.
            return sink.write(body.data() + offset, std::min<std::size_t>(length, 7000));
        },
        "application/x-sized");
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->body, "200000 whole application/x-sized");

    auto chunked = client.Post(
        "/check",
        [&](std::size_t offset, DataSink& sink) {
            const std::size_t n = std::min<std::size_t>(SIZE - offset, 9000);
            sink.write(body.data() + offset, n);
            // The chunked provider ends the body with done() only once the offset reaches SIZE.
            if (offset + n == SIZE) sink.done();
            return true;
        },
        "application/x-chunked");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, "200000 whole application/x-chunked");

    std::string received;
    int pieces = 0;
    // With a receiver the pieces go to the callback and res->body stays empty; more than one piece
    // shows that 300000 bytes arrive in several calls.
    auto big = client.Get("/big", [&](const char* data, std::size_t n) {
        received.append(data, n);
        ++pieces;
        return true;
    });
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->body.empty());
    EXPECT_EQ(received, body_bytes(300'000));
    EXPECT_GT(pieces, 1);
}

TEST_F(TestClient, FailuresGiveNoResult) {
    const int nothing_there = free_loopback_port();
    ASSERT_GT(nothing_there, 0);
    // A free port has no listener, so the connection is refused and no result comes back.
    EXPECT_FALSE(HttpClient("127.0.0.1", nothing_there).Get("/echo"));

    HttpClient impatient("127.0.0.1", port);
    impatient.set_read_timeout(200ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(impatient.Get("/slow"));
    // The handler sleeps for one second; finishing well under that shows the 200ms read timeout
    // ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);

    HttpClient client("127.0.0.1", port);
    // A provider returning false aborts the upload, and a receiver returning false aborts the
    // download; each gives no result.
    EXPECT_FALSE(client.Post(
        "/check", 1000, [](std::size_t, std::size_t, DataSink&) { return false; }, "text/plain"));
    EXPECT_FALSE(client.Get("/big", [](const char*, std::size_t) { return false; }));
    // The client goes on after each.
    auto res = client.Get("/echo");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "GET /echo ");
}

}  // namespace
}  // namespace gw::test
