/*
 * Runs the forecast route against a fake upstream service. The service's base URL reaches the
 * server through an environment variable that is set only while the server is built.
 * ForecastServer creates one site and turns weather_auto on, so each test starts with the forecast
 * enabled. A good reply is cached in a per-site file and served again without asking upstream.
 * Bad, oversized, failing or unreachable replies give 503 with a fixed body, write no cache and
 * are asked again on each request.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_picture_service.h"
#include "support/forecast_reply.h"
#include "support/free_port.h"
#include "support/test_server.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

constexpr const char* FORECAST_VAR = "GLOAMWICK_FORECAST_URL";
const std::string UNAVAILABLE = R"({"detail":"forecast unavailable"})";

test::FakeReply json_reply(const std::string& body, int status = 200) {
    return {status, "application/json", body, ""};
}

// The application with its forecast service at `base`, one site and the forecast turned on.
struct ForecastServer {
    // The variable is set just around construction and removed afterwards, so it cannot leak into
    // later servers.
    explicit ForecastServer(const std::string& base) {
        ::setenv(FORECAST_VAR, base.c_str(), 1);
        srv = std::make_unique<test::TestServer>();
        ::unsetenv(FORECAST_VAR);
        // The site's id is taken as a long long from the creation reply. by_id and cache_file are
        // built from it.
        site = test::json_of(test::post_json(*srv->client, "/api/sites",
                                             {{"name", "Ridge"}, {"lat", 46.5}, {"lon", 8.25}}))
                   .at("id")
                   .get<long long>();
        EXPECT_EQ(test::post_json(*srv->client, "/api/settings", {{"weather_auto", true}})->status,
                  200);
    }
    test::Result get(const std::string& query = "") {
        return srv->client->Get("/api/forecast" + query);
    }
    std::string by_id() const { return "?site_id=" + std::to_string(site); }
    fs::path cache_file() const {
        // The cache file is <data>/forecast/site-<id>.json, and tests check only whether it
        // exists.
        return srv->data() / "forecast" / ("site-" + std::to_string(site) + ".json");
    }

    std::unique_ptr<test::TestServer> srv;
    long long site = 0;
};

class ForecastRoute : public ::testing::Test {
  protected:
    test::FakePictureService fake;
    // Declared after fake, so the fake service is running before its URL is handed to the app.
    ForecastServer app{fake.base_url()};
};

TEST_F(ForecastRoute, TheSitesForecastIsServedAndCached) {
    fake.serve("/v1/forecast", json_reply(test::forecast_reply().dump()));
    auto res = app.get(app.by_id());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const Json doc = test::json_of(res);
    EXPECT_EQ(doc.at("site_id"), app.site);
    EXPECT_TRUE(doc.at("fetched_at").is_string());
    const Json& hours = doc.at("hours");
    // The fake reply yields 96 hourly entries. Each is reduced to the listed fields, and a missing
    // value (hours[5].cloud_high) stays null.
    ASSERT_EQ(hours.size(), 96u);
    EXPECT_EQ(hours[42].dump(),
              R"({"time":"2026-12-17T18:00:00","cloud_cover":42.0,"cloud_low":10.0,)"
              R"("cloud_mid":20.0,"cloud_high":30.0,"humidity":85.0,"dew_point":-2.5,)"
              R"("wind_speed":7.2})");
    EXPECT_TRUE(hours[5].at("cloud_high").is_null());
    ASSERT_EQ(fake.request_count(), 1u);
    // The upstream query carries the site's coordinates as 46.5 and 8.25.
    EXPECT_NE(fake.requests()[0].find("latitude=46.5&longitude=8.25"), std::string::npos);
    EXPECT_TRUE(fs::exists(app.cache_file()));

    // The active site without an id, and again by id: both from the cache.
    for (const std::string& query : {std::string(), app.by_id()}) {
        auto again = app.get(query);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);
        EXPECT_EQ(again->body, res->body);
    }
    // Both later reads came from the cache: the upstream count stays at 1.
    EXPECT_EQ(fake.request_count(), 1u);
}

TEST_F(ForecastRoute, ABadReplyIsUnavailableAndNotCached) {
    Json short_night = test::forecast_reply();
    // Four failures are tried: HTML instead of JSON, a cloud_cover array one short, a 2 MiB body
    // and an upstream 503.
    short_night["hourly"]["cloud_cover"].erase(90);
    for (const auto& reply :
         {json_reply("<html>busy</html>"), json_reply(short_night.dump()),
          json_reply(std::string(2 * 1024 * 1024, '7')), json_reply("{}", 503)}) {
        fake.serve("/v1/forecast", reply);
        fake.clear_requests();
        for (int i = 0; i < 2; ++i) {
            auto res = app.get(app.by_id());
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 503);
            EXPECT_EQ(res->body, UNAVAILABLE);
        }
        // Two reads cause two upstream requests, which shows that failures are not cached.
        EXPECT_EQ(fake.request_count(), 2u) << reply.body.substr(0, 30);
        EXPECT_FALSE(fs::exists(app.cache_file()));
    }
}

TEST_F(ForecastRoute, NothingIsAskedForAnUnknownSiteOrWhileTheForecastIsOff) {
    fake.serve("/v1/forecast", json_reply(test::forecast_reply().dump()));
    // The id after the only site is unknown, giving 404, and a non-numeric id gives 422. Neither
    // reaches upstream.
    auto unknown = app.get("?site_id=" + std::to_string(app.site + 1));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, R"({"detail":"Site not found"})");
    auto bad = app.get("?site_id=north");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 422);

    ASSERT_EQ(test::post_json(*app.srv->client, "/api/settings", {{"weather_auto", false}})->status,
              200);
    auto off = app.get(app.by_id());
    ASSERT_TRUE(off);
    // With weather_auto off the route answers 409. The zero count covers all three requests in
    // this test.
    EXPECT_EQ(off->status, 409);
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST(ForecastRouteOffline, AnUnreachableServiceIsUnavailable) {
    // A loopback port with nothing listening, so the connection itself fails.
    const int port = test::free_loopback_port();
    ASSERT_GT(port, 0);
    ForecastServer app("http://127.0.0.1:" + std::to_string(port));
    auto res = app.get(app.by_id());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body, UNAVAILABLE);
    EXPECT_FALSE(fs::exists(app.cache_file()));
}

}  // namespace
}  // namespace gw
