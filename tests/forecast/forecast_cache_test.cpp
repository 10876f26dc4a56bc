/*
 * Checks the on-disk forecast cache. A forecast written for a place is read back whole while it is
 * younger than FORECAST_TTL, and only for that same place. A file holding anything but a forecast
 * reads as a miss rather than an error. Each test writes through write_cached_forecast into a
 * fresh temporary directory before it reads.
 */
#include <gtest/gtest.h>

#include "forecast/forecast_cache.h"
#include "support/forecast_reply.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

const ForecastPlace CACHED_PLACE{3, 51.5, -0.125};
constexpr double FETCHED = 1797380000.0;

Forecast sample() {
    return {FETCHED, *parse_forecast_reply(test::forecast_reply(96).dump())};
}

TEST(ForecastCache, AForecastIsServedForAnHourAtItsOwnPlace) {
    test::TempDir dir;
    write_cached_forecast(dir.path(), CACHED_PLACE, sample());

    // One second short of FORECAST_TTL still hits; the first miss below shows that the bound
    // itself does not.
    const auto hit = read_cached_forecast(dir.path(), CACHED_PLACE, FETCHED + FORECAST_TTL - 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->fetched_at, FETCHED);
    ASSERT_EQ(hit->hours.size(), 96u);
    EXPECT_EQ(hit->hours[42].cloud_cover, 42.0);
    EXPECT_FALSE(hit->hours[5].cloud_high);

    struct Case {
        const char* name;
        ForecastPlace place;
        double now;
    };
    // A longitude off by a thousandth of a degree misses, and so does a different site id, so a
    // cached file answers only for the exact place it was written for.
    const Case misses[] = {
        {"an hour old", CACHED_PLACE, FETCHED + FORECAST_TTL},
        {"fetched in the future (clock set back)", CACHED_PLACE, FETCHED - 1},
        {"the site moved", {3, 51.5, -0.126}, FETCHED},
        {"another site", {4, 51.5, -0.125}, FETCHED},
    };
    for (const auto& c : misses)
        EXPECT_FALSE(read_cached_forecast(dir.path(), c.place, c.now)) << c.name;
}

TEST(ForecastCache, AFileThatIsNotAForecastIsAMiss) {
    test::TempDir dir;
    write_cached_forecast(dir.path(), CACHED_PLACE, sample());
    // The cache file is named after the place's id, which is 3 here.
    const auto file = dir.path() / "site-3.json";
    const std::string good = test::read_file(file);
    ASSERT_FALSE(good.empty());
    for (const std::string& bad :
         {std::string(), good.substr(0, good.size() / 2),
          std::string("{\"lat\": 51.5, \"lon\": -0.125}"), std::string(100, '[')}) {
        // An empty file, the file cut in half, JSON without hours, and deep nesting each replace
        // the good file in turn.
        test::write_file(file, bad);
        EXPECT_FALSE(read_cached_forecast(dir.path(), CACHED_PLACE, FETCHED)) << bad.substr(0, 30);
    }
}

}  // namespace
}  // namespace gw
