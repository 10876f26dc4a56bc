// Hostile clients against a real server on a loopback port: each case must get a sound reply,
// and the server must keep answering an ordinary client during and after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/raw_client.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

Json json_of_text(const std::string& text) {
    return Json::parse(text, nullptr, false);
}

std::string body_of_raw(const std::string& raw) {
    // Everything after the first blank line, or "" when no header end arrived.
    const auto at = raw.find("\r\n\r\n");
    return at == std::string::npos ? "" : raw.substr(at + 4);
}

std::string header_of_raw(const std::string& raw, const std::string& name) {
    // Matches "\r\nName: " exactly and case-sensitively, so the status line can never match. The
    // value starts name.size() + 4 bytes past the match (CRLF plus ": "). It runs to the next
    // CRLF, or to the end when there is none.
    const auto at = raw.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const auto start = at + name.size() + 4;
    return raw.substr(start, raw.find("\r\n", start) - start);
}

class HostileTest : public ::testing::Test {
  protected:
    TestServer srv;

    // The ordinary client still gets its state document.
    void expect_still_serving() {
        // A fresh client, so a connection spoiled by the case under test cannot hide a live
        // server.
        auto res = srv.new_client()->Get("/api/state");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    std::string pano_id() {
        // A fixed id is stored directly, giving PUT /api/panorama/<id> an existing target.
        const std::string pid = "abcdef012345678";
        srv.db->add_panorama(pid, "Garden", pid + ".png");
        return pid;
    }
};

// Wraps inner in depth pairs, e.g. nested("[", "]", 2) gives "[[1]]". Reserving first keeps large
// depths to one allocation.
std::string nested(const std::string& open, const std::string& close, size_t depth,
                   const std::string& inner = "1") {
    std::string out;
    out.reserve(depth * (open.size() + close.size()) + inner.size());
    for (size_t i = 0; i < depth; ++i) out += open;
    out += inner;
    for (size_t i = 0; i < depth; ++i) out += close;
    return out;
}

TEST_F(HostileTest, DeeplyNestedBodiesAreRefusedBeforeParsing) {
    const std::string pid = pano_id();
    struct Case {
        const char* method;
        std::string path;
        std::string body;
    };
    // Depths from 100000 down to 65 must all be refused as too deep before the endpoint sees them.
    // Every route is covered: settings, panorama update and sites.
    const Case cases[] = {
        {"POST", "/api/settings", "{\"favorites\":" + nested("[", "]", 100000) + "}"},
        {"PUT", "/api/panorama/" + pid, "{\"strokes\":" + nested("[", "]", 21000) + "}"},
        {"POST", "/api/sites", "{\"name\":" + nested("{\"a\":", "}", 50000) + "}"},
        {"POST", "/api/settings", "{\"favorites\":" + nested("[", "]", 65) + "}"},
    };
    for (const auto& c : cases) {
        auto client = srv.new_client();
        auto res = std::string(c.method) == "PUT"
                       ? client->Put(c.path, c.body, "application/json")
                       : client->Post(c.path, c.body, "application/json");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 422) << c.path;
        EXPECT_NE(res->body.find("nested too deeply"), std::string::npos) << res->body;
        expect_still_serving();
    }
    // Nesting within the bound is the endpoint's to judge, and brackets in texts never count.
    auto res = post_json(*srv.client, "/api/settings",
                         Json{{"favorites", Json::array({"[[[[[[[[x"})},
                              {"theme", std::string(500, '[')},
                              {"filters", Json::parse(nested("{\"a\":", "}", 60))}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
}

TEST_F(HostileTest, IntegersBeyondTheSignedRangeAreNeverWrapped) {
    struct Case {
        std::string body;
        int status;
        const char* key;  // setting to read back, or nullptr
        Json stored;
    };
    // Out-of-range numbers are clamped where a setting has bounds: bortle to 9 or 1, edge_space to
    // 1000. Ids beyond the signed 64-bit range are refused with 422: 9223372036854775808 is one
    // past the largest. The largest value itself is stored exactly.
    const Case cases[] = {
        {R"({"bortle":18446744073709551615})", 200, "bortle", 9},
        {R"({"bortle":-1e30})", 200, "bortle", 1},
        {R"({"edge_space":18446744073709551615})", 200, "edge_space", 1000},
        {R"({"edge_space":1e300})", 200, "edge_space", 1000},
        {R"({"active_site_id":18446744073709551615})", 422, nullptr, nullptr},
        {R"({"active_rig_id":9223372036854775808})", 422, nullptr, nullptr},
        {R"({"active_site_id":9223372036854775807})", 200, "active_site_id", 9223372036854775807LL},
    };
    for (const auto& c : cases) {
        auto res = srv.client->Post("/api/settings", c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body << " " << res->body;
        if (c.key) {
            EXPECT_EQ(srv.db->setting(c.key), c.stored) << c.body;
        }
    }
    // Huge, exponent and below-minimum elevations all get the range message, and no site is
    // created.
    for (const char* elev : {"18446744073709551116", "1e30", "-9223372036854775809"}) {
        const std::string body = std::string(R"({"name":"x","lat":1,"lon":2,"elev":)") + elev + "}";
        auto res = srv.client->Post("/api/sites", body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << elev;
        EXPECT_EQ(json_of(res), (Json{{"detail", "Elevation must be between -500 and 9000"}}));
    }
    EXPECT_EQ(json_of(srv.client->Get("/api/sites")).size(), 0u);
}

TEST_F(HostileTest, BodiesAndListsHaveLimitsThatFitTheirRoutes) {
    const std::string pid = pano_id();
    // Over the route's limit: 413 before anything is parsed.
    const std::string big_settings = "{\"theme\":\"" + std::string(1100000, 'a') + "\"}";
    auto res = srv.client->Post("/api/settings", big_settings, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    const std::string big_strokes = "{\"strokes\":[\"" + std::string(9 * 1048576, 'a') + "\"]}";
    res = srv.new_client()->Put("/api/panorama/" + pid, big_strokes, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    // A panorama update of a few MiB is within its route's limit.
    const std::string fair_strokes = "{\"strokes\":[\"" + std::string(3 * 1048576, 'a') + "\"]}";
    res = srv.new_client()->Put("/api/panorama/" + pid, fair_strokes, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    Json many = Json::array();
    // 10001 favourites are refused and 10000 accepted. A later refused list (one entry of 65
    // characters) leaves the stored 10000 untouched.
    for (int i = 0; i < 10001; ++i) many.push_back("M" + std::to_string(i));
    res = post_json(*srv.new_client(), "/api/settings", Json{{"favorites", many}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    many.erase(many.size() - 1);
    res = post_json(*srv.new_client(), "/api/settings", Json{{"favorites", many}});
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(srv.db->setting("favorites").size(), 10000u);
    res = post_json(*srv.new_client(), "/api/settings",
                    Json{{"favorites", Json::array({"M31", std::string(65, 'x')})}});
    EXPECT_EQ(res->status, 422);
    EXPECT_EQ(srv.db->setting("favorites").size(), 10000u);
    expect_still_serving();
}

TEST_F(HostileTest, OversizedHeaderBlocksGet431) {
    std::string many_lines = "GET /api/state HTTP/1.1\r\nHost: localhost\r\n";
    // 150 header lines, or one 70 KiB header, must give 431 with a JSON detail.
    for (int i = 0; i < 150; ++i) many_lines += "X-Filler-" + std::to_string(i) + ": a\r\n";
    many_lines += "\r\n";
    const std::string long_block =
        "GET /api/state HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(70 * 1024, 'b') +
        "\r\n\r\n";
    // A client that keeps sending small lines without end is cut off too.
    for (const auto& request : {many_lines, long_block}) {
        const std::string raw = raw_exchange(srv.port, request);
        EXPECT_EQ(raw_status(raw), 431);
        EXPECT_EQ(body_of_raw(raw), "{\"detail\":\"Request Header Fields Too Large\"}");
    }
    RawClient endless(srv.port);
    ASSERT_TRUE(endless.connected());
    endless.send("GET /api/state HTTP/1.1\r\n");
    std::string lines;
    // 20000 lines of 6 bytes make 120000 bytes, well past the 64 KiB the server reads before
    // answering.
    for (int i = 0; i < 20000; ++i) lines += "X: y\r\n";
    endless.send(lines);  // the server stops reading after 64 KiB and answers
    EXPECT_EQ(raw_status(endless.receive()), 431);
    expect_still_serving();
}

TEST_F(HostileTest, HostAndOriginAreJudgedOnTheirRawBytes) {
    struct Case {
        std::string headers;
        std::string detail;
    };
    const Case cases[] = {
        {"Host: localhost%00.attacker.example\r\n", "forbidden host"},
        {std::string("Host: localhost\0.attacker.example\r\n", 35), "forbidden host"},
        {"Host: %6cocalhost\r\n", "forbidden host"},
        {"Host: localhost\r\nHost: evil.example\r\n", "forbidden host"},
        {"Host: localhost\r\nhost: localhost\r\n", "forbidden host"},
        {"Host: localhost\r\nOrigin: http://localhost%2fevil\r\n", "cross-site request rejected"},
    };
    for (const auto& c : cases) {
        const std::string raw = raw_exchange(
            srv.port, "GET /api/state HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n");
        EXPECT_EQ(raw_status(raw), 403) << c.headers;
        EXPECT_EQ(json_of_text(body_of_raw(raw)), (Json{{"detail", c.detail}})) << c.headers;
    }
    const std::string ok = raw_exchange(
        srv.port, "GET /api/state HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw_status(ok), 200);
}

TEST_F(HostileTest, RangeHeadersAreIgnored) {
    // The page is over 1000 bytes, so honouring "bytes=1000-" would visibly shorten it.
    const std::string whole = srv.client->Get("/index.html")->body;
    ASSERT_GT(whole.size(), 1000u);
    for (const char* range : {"bytes=1000-", "bytes=0-10", "bytes=-5", "bytes=99999999-",
                              "bytes=5-1", "bytes=0-1,3-4"}) {
        const std::string raw = raw_exchange(
            srv.port, std::string("GET /index.html HTTP/1.1\r\nHost: localhost\r\nRange: ") +
                          range + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(raw_status(raw), 200) << range;
        const std::string body = body_of_raw(raw);
        EXPECT_EQ(body, whole) << range;
        // The length header must match the full body, showing that no partial reply was built.
        EXPECT_EQ(header_of_raw(raw, "Content-Length"), std::to_string(body.size())) << range;
    }
    expect_still_serving();
}

// Compression on loopback only costs time: replies go out as they are.
TEST_F(HostileTest, RepliesAreSentUncompressed) {
    for (const char* path : {"/api/catalog", "/index.html"}) {
        const std::string raw = raw_exchange(
            srv.port, std::string("GET ") + path +
                          " HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip, deflate, br\r\n"
                          "Connection: close\r\n\r\n");
        EXPECT_EQ(raw_status(raw), 200) << path;
        // gzip, deflate and br are all offered, yet no Content-Encoding is sent, and the bytes
        // equal the ordinary client's body.
        EXPECT_EQ(header_of_raw(raw, "Content-Encoding"), "") << path;
        EXPECT_EQ(body_of_raw(raw), srv.client->Get(path)->body) << path;
    }
}

TEST_F(HostileTest, IdleAndSlowConnectionsHoldNoWorker) {
    // 200 idle sockets plus 20 half-sent requests stay open while 40 concurrent requests, each
    // with a 3 s read timeout, must all get 200.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawClient>(srv.port));
        ASSERT_TRUE(idle.back()->connected());
    }
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawClient>(srv.port));
        slow.back()->send("GET /api/state HTTP/1.1\r\nX-Slow: ");
    }
    // More requests at once than there are workers, while every slow client trickles on.
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 40; ++i)
        clients.emplace_back([&] {
            auto client = srv.new_client();
            client->set_read_timeout(std::chrono::seconds(3));
            if (auto res = client->Get("/api/state"); res && res->status == 200) ++answered;
        });
    // One more byte to each slow client while the 40 requests run, so they keep trickling rather
    // than timing out.
    for (auto& s : slow) s->send("a");
    for (auto& t : clients) t.join();
    EXPECT_EQ(answered.load(), 40);
}

TEST_F(HostileTest, RefusedUploadBodyIsDrainedSoTheClientSeesTheReply) {
    // A browser-style upload: no "Expect: 100-continue", the whole body sent before reading.
    const size_t size = 70ull * 1024 * 1024;
    const std::string head =
        "POST /api/panorama HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: multipart/form-data; boundary=XyZ\r\n"
        "Content-Length: " +
        std::to_string(size) + "\r\n\r\n";
    const std::string chunk(1 << 20, 'p');
    for (int round = 0; round < 3; ++round) {
        RawClient conn(srv.port);
        ASSERT_TRUE(conn.connected());
        bool sent = conn.send(head);
        // Each pass sends min(left, 1 MiB), so 70 full chunks empty left exactly. The loop stops
        // early if a send fails.
        for (size_t left = size; sent && left > 0; left -= std::min(left, chunk.size()))
            sent = conn.send(chunk.substr(0, std::min(left, chunk.size())));
        EXPECT_TRUE(sent) << "round " << round;
        const std::string raw = conn.receive();
        // Three rounds show that each refused upload still gets its 413 and that the server keeps
        // accepting new connections.
        EXPECT_EQ(raw_status(raw), 413) << "round " << round;
        EXPECT_EQ(json_of_text(body_of_raw(raw)),
                  (Json{{"detail", "upload too large (max 64 MB per request)"}}));
    }
    expect_still_serving();
}

}  // namespace
}  // namespace gw::test
