/*
 * Checks get_forecast against a fake service on loopback. A good reply is fetched once, written to
 * the cache directory and served from it until an hour has passed. Bad, failed, slow or
 * unreachable replies give no forecast and leave no cache file. The fixture points a
 * ForecastSource at the fake and replaces its clock with a field the test moves, so cache age is
 * set without waiting. One test starts callers on several threads to check that those waiting
 * behind a failed fetch share its outcome.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "forecast/forecaster.h"
#include "support/fake_picture_service.h"
#include "support/forecast_reply.h"
#include "support/free_port.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const ForecastPlace PLACE{7, 47.25, 11.5};

// Wraps a body as a JSON reply with the given status and an empty last field, which other tests
// fill with a redirect target.
test::FakeReply json_reply(const std::string& body, int status = 200) {
    return {status, "application/json", body, ""};
}

// A source pointed at a fake service on loopback, with a clock the test moves.
class Forecaster : public ::testing::Test {
  protected:
    test::FakePictureService fake;
    test::TempDir dir;
    ForecastSource source{dir / "forecast", fake.base_url()};
    // Ten minutes past the fixture's forecast start, so the expected fetch time is a known value.
    double now = test::FORECAST_START + 600.0;

    void SetUp() override {
        source.clock = [this] { return now; };
        source.timeout_seconds = 2.0;
    }
    // The cache file is named after the place id, which is 7 here.
    bool cached() const { return fs::exists(dir / "forecast" / "site-7.json"); }
};

TEST_F(Forecaster, AGoodReplyIsFetchedOnceAndServedFromTheCacheForAnHour) {
    fake.serve("/v1/forecast", json_reply(test::forecast_reply().dump()));
    const auto first = get_forecast(source, PLACE);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->hours.size(), 96u);
    EXPECT_EQ(first->fetched_at, now);
    // The single request names the place's coordinates, the seven hourly variables, four days and
    // UTC.
    ASSERT_EQ(fake.requests(),
              std::vector<std::string>{"/v1/forecast?latitude=47.25&longitude=11.5&hourly=cloud_"
                                       "cover,cloud_cover_low,cloud_cover_mid,cloud_cover_high,"
                                       "relative_humidity_2m,dew_point_2m,wind_speed_10m&forecast_"
                                       "days=4&timezone=UTC"});
    EXPECT_TRUE(cached());

    // 3599 seconds later the cached copy still serves without a request; one more second makes it
    // stale, and a second request follows.
    now += 3599;
    ASSERT_TRUE(get_forecast(source, PLACE));
    EXPECT_EQ(fake.request_count(), 1u);
    now += 1;
    ASSERT_TRUE(get_forecast(source, PLACE));
    EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(Forecaster, ABadReplyIsUnavailableAndNotCached) {
    Json gap = test::forecast_reply();
    // Dropping hour 50 from every array leaves a reply with a gap in its times.
    for (auto& [key, values] : gap["hourly"].items()) values.erase(50);
    struct Case {
        const char* name;
        test::FakeReply reply;
    };
    // A status error is refused even when its body is a whole forecast, as the 500 case shows.
    const Case cases[] = {
        {"malformed", json_reply("{\"hourly\": {\"time\": [\"2026-12-16T00:00\"")},
        {"missing hours", json_reply(gap.dump())},
        {"too few hours", json_reply(test::forecast_reply(48).dump())},
        // A whole forecast padded past the size limit: the transfer is cut off.
        {"huge", json_reply(test::forecast_reply().dump() + std::string(MAX_FORECAST_BYTES, ' '))},
        {"service error", json_reply(test::forecast_reply().dump(), 500)},
        {"not found", json_reply("{}", 404)},
    };
    for (const auto& c : cases) {
        fake.serve("/v1/forecast", c.reply);
        fake.clear_requests();
        EXPECT_FALSE(get_forecast(source, PLACE)) << c.name;
        EXPECT_FALSE(cached()) << c.name;
        // Not remembered either: the next request asks again.
        EXPECT_FALSE(get_forecast(source, PLACE)) << c.name;
        // Two requests for two calls show that a failure is neither kept on disk nor held in
        // memory.
        EXPECT_EQ(fake.request_count(), 2u) << c.name;
    }
    fake.serve("/v1/forecast", json_reply(test::forecast_reply().dump()));
    EXPECT_TRUE(get_forecast(source, PLACE));
}

TEST_F(Forecaster, ASlowServiceIsUnavailableAfterTheTimeOut) {
    fake.serve("/v1/forecast", json_reply(test::forecast_reply().dump()));
    fake.set_delay(2000ms);
    // A 0.3 second time-out against a 2 second delay; the check below allows up to 1.5 seconds for
    // giving up.
    source.timeout_seconds = 0.3;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(get_forecast(source, PLACE));
    // It gave up on its own instead of waiting for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_FALSE(cached());
}

TEST_F(Forecaster, CallersQueuedBehindAFailedFetchDoNotRepeatIt) {
    fake.serve("/v1/forecast", json_reply(test::forecast_reply().dump()));
    fake.set_delay(1500ms);
    source.timeout_seconds = 0.8;
    // The first call's request reaches the fake before the other three callers start, so they
    // queue behind it. It times out at 0.8 seconds, while the reply needs 1.5.
    auto first = std::async(std::launch::async, [&] { return get_forecast(source, PLACE); });
    while (fake.request_count() == 0) std::this_thread::sleep_for(1ms);
    std::vector<std::future<std::optional<Forecast>>> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(
            std::async(std::launch::async, [&] { return get_forecast(source, PLACE); }));
    EXPECT_FALSE(first.get());
    for (auto& q : queued) EXPECT_FALSE(q.get());
    // Only one request overall: the queued callers take the first call's failure instead of
    // fetching again.
    EXPECT_EQ(fake.request_count(), 1u);
}

TEST(ForecasterOffline, AClosedPortIsUnavailable) {
    test::TempDir dir;
    // The source is pointed at this loopback port, where the test expects no service, so the
    // connection fails and no cache file appears.
    const int port = test::free_loopback_port();
    ASSERT_GT(port, 0);
    ForecastSource source{dir / "forecast", "http://127.0.0.1:" + std::to_string(port)};
    EXPECT_FALSE(get_forecast(source, PLACE));
    EXPECT_FALSE(fs::exists(dir / "forecast" / "site-7.json"));
}

}  // namespace
}  // namespace gw
