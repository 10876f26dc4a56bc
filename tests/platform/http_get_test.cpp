/*
 * Runs http_get against a loopback route server to check redirects, failure classes, the size
 * limit, the time-out and the abort flag. The fixture registers the routes once. trusting() lists
 * the server's own base as trusted, and failure() turns a thrown FetchFailure into a value for the
 * table checks.
 */
#include "platform/http_get.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "support/route_server.h"

namespace gw {
namespace {

using std::chrono::milliseconds;
using Reply = test::RouteServer::Reply;

// A service on loopback: a chain of redirects, a large reply, a slow one.
class HttpGet : public ::testing::Test {
  protected:
    test::RouteServer server;

    void SetUp() override {
        redirect("/one", 302, "/two");
        // A target without a leading slash is resolved against /two, so the next request is
        // /three?x=1.
        redirect("/two", 301, "three?x=1");  // relative to /two
        redirect("/loop", 307, "/loop");
        redirect("/to-file", 302, "file:///etc/passwd");
        // Same server and port, but named "localhost" instead of by address.
        redirect("/to-name", 302, "http://localhost:" + std::to_string(server.port()) + "/three");
        server.on("/three", [](const std::string& target) {
            // substr(7) drops "/three?", so the reply echoes the query: "x=1" at the end of the
            // redirect chain.
            return Reply{200, "text/plain; charset=utf-8", "arrived " + target.substr(7), ""};
        });
        server.on("/big", [](const std::string&) {
            return Reply{200, "application/octet-stream", std::string(200000, 'b'), ""};
        });
        server.on("/missing", [](const std::string&) {
            return Reply{404, "text/plain", "no such thing", ""};
        });
        server.on("/slow", [](const std::string&) {
            std::this_thread::sleep_for(milliseconds(2500));
            return Reply{200, "text/plain", "late", ""};
        });
    }
    void redirect(const std::string& path, int status, const std::string& to) {
        server.on(path, [=](const std::string&) { return Reply{status, "text/plain", "", to}; });
    }
    HttpGetOptions trusting() const {
        HttpGetOptions o;
        o.timeout_seconds = 5;
        // Without this entry the loopback server is refused, as the untrusted cases show.
        o.trusted_bases = {server.base()};
        return o;
    }
    // The failure `url` ends in, or absent when it gave a reply.
    static std::optional<FetchFailure> failure(const std::string& url, const HttpGetOptions& o) {
        try {
            http_get(url, o);
        } catch (const FetchFailure& e) {
            return e;
        }
        return std::nullopt;
    }
};

TEST_F(HttpGet, FollowsRelativeRedirectsAndGivesStatusTypeAndBody) {
    const HttpReply reply = http_get(server.base() + "/one", trusting());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body, "arrived x=1");
    // Each hop of the chain is a request of its own.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/one", "/two", "/three"}));
    EXPECT_EQ(server.last_agent(), "Gloamwick/1.0 (amateur astronomy planner)");

    // An error status is a reply like any other.
    const HttpReply missing = http_get(server.base() + "/missing", trusting());
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "no such thing");
}

TEST_F(HttpGet, FailuresAreClassedTemporaryOrPermanent) {
    struct Case {
        const char* what;
        std::string url;
        bool trusted;
        bool temporary;
        std::vector<std::string> reached;  // the requests the service saw
    };
    const std::string base = server.base();
    const std::string by_name = "http://localhost:" + std::to_string(server.port());
    // A redirect loop is followed for 31 requests and then fails. Refusing an untrusted host is
    // permanent, including a trusted host redirecting to a differently named local one, and no
    // further request is sent. A redirect to a file, endless redirects and an unparsable address
    // are temporary.
    const std::vector<Case> cases{
        {"redirect to a file", base + "/to-file", true, true, {"/to-file"}},
        {"endless redirects", base + "/loop", true, true, std::vector<std::string>(31, "/loop")},
        {"untrusted loopback address", base + "/three", false, false, {}},
        {"untrusted name of loopback", by_name + "/three", false, false, {}},
        {"redirect from a trusted host to another local one",
         base + "/to-name",
         true,
         false,
         {"/to-name"}},
        {"not an address", "no scheme here", true, true, {}},
    };
    for (const auto& c : cases) {
        // Clears the recorded paths so each case sees only its own requests.
        server.clear();
        HttpGetOptions o = trusting();
        if (!c.trusted) o.trusted_bases.clear();
        const auto failed = failure(c.url, o);
        ASSERT_TRUE(failed) << c.what;
        EXPECT_EQ(failed->temporary, c.temporary) << c.what << ": " << failed->what();
        EXPECT_EQ(server.paths(), c.reached) << c.what;
    }
}

TEST_F(HttpGet, AReplyPastTheSizeLimitFails) {
    HttpGetOptions o = trusting();
    o.max_bytes = 200000;
    // A body exactly at the limit passes; one byte less fails.
    EXPECT_EQ(http_get(server.base() + "/big", o).body.size(), 200000u);
    o.max_bytes = 199999;
    const auto failed = failure(server.base() + "/big", o);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->temporary);
    EXPECT_STREQ(failed->what(), "reply larger than the limit");
}

TEST_F(HttpGet, TheTimeOutEndsASlowRequest) {
    HttpGetOptions o = trusting();
    o.timeout_seconds = 0.3;
    const auto started = std::chrono::steady_clock::now();
    const auto failed = failure(server.base() + "/slow", o);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->temporary);
    EXPECT_STREQ(failed->what(), "Timeout was reached");
    // The 0.3-second limit ends the request long before the 2.5-second reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2000));
}

TEST_F(HttpGet, TheAbortFlagEndsASlowRequest) {
    std::atomic<bool> abort{false};
    HttpGetOptions o = trusting();
    o.abort = &abort;
    auto pending =
        std::async(std::launch::async, [&] { return failure(server.base() + "/slow", o); });
    // The flag is raised while the request waits on the slow reply, which must then end within two
    // seconds.
    std::this_thread::sleep_for(milliseconds(200));
    abort = true;
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    const auto failed = pending.get();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->temporary);
}

}  // namespace
}  // namespace gw
