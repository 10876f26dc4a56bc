/*
 * Checks how an hourly forecast reply in JSON becomes a list of ForecastHour records. A complete
 * reply yields every hour and figure, while any damaged or out-of-range reply yields nothing at
 * all. UTC minute strings are parsed strictly, and the hours survive a round trip through their
 * own hourly JSON form. Replies come from test::forecast_reply, which builds the requested number
 * of hours starting at FORECAST_START, and each case spoils one part of a fresh copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forecast/forecast_hours.h"
#include "support/forecast_reply.h"

namespace gw {
namespace {

using test::forecast_reply;
using test::FORECAST_START;

TEST(ForecastReply, AWholeReplyGivesEveryHourAndFigure) {
    const auto hours = parse_forecast_reply(forecast_reply(96).dump());
    ASSERT_TRUE(hours);
    ASSERT_EQ(hours->size(), 96u);
    EXPECT_EQ(hours->front().time, FORECAST_START);
    // Hours are an hour apart, so the 96th lies 95 × 3600 seconds after the first.
    EXPECT_EQ(hours->back().time, FORECAST_START + 95 * 3600);
    const ForecastHour& h = (*hours)[42];
    EXPECT_EQ(h.cloud_cover, 42.0);
    EXPECT_EQ(h.cloud_low, 10.0);
    EXPECT_EQ(h.cloud_mid, 20.0);
    EXPECT_EQ(h.cloud_high, 30.0);
    EXPECT_EQ(h.humidity, 85.0);
    EXPECT_EQ(h.dew_point, -2.5);
    EXPECT_EQ(h.wind_speed, 7.2);
    // A null is a figure the model lacks, not a failure of the reply.
    EXPECT_FALSE((*hours)[5].cloud_high);
}

// Drops hour `i` from the times and every variable.
void drop_hour(Json& doc, std::size_t i) {
    // Erasing index i from every array keeps all the lengths equal, so the only fault left to
    // catch is the gap in the times.
    for (auto& [key, values] : doc["hourly"].items()) values.erase(i);
}

TEST(ForecastReply, AnythingButAWholeForecastIsRefused) {
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
    };
    // Each spoiled copy must be refused as a whole rather than trimmed to its good part. The cases
    // cover the shape of hourly, each variable's presence, type and length, the value types, the
    // order and format of the times, and the forecast length.
    const Case cases[] = {
        {"no hourly member", [](Json& d) { d.erase("hourly"); }},
        {"hourly not an object", [](Json& d) { d["hourly"] = Json::array(); }},
        {"a variable missing", [](Json& d) { d["hourly"].erase("dew_point_2m"); }},
        {"a variable not an array", [](Json& d) { d["hourly"]["wind_speed_10m"] = 3; }},
        {"a variable one short", [](Json& d) { d["hourly"]["cloud_cover_low"].erase(95); }},
        {"a value as text", [](Json& d) { d["hourly"]["cloud_cover"][7] = "80"; }},
        {"a value true", [](Json& d) { d["hourly"]["cloud_cover"][7] = true; }},
        {"a missing hour", [](Json& d) { drop_hour(d, 30); }},
        {"an hour twice", [](Json& d) { d["hourly"]["time"][31] = d["hourly"]["time"][30]; }},
        {"hours out of order",
         [](Json& d) { std::swap(d["hourly"]["time"][3], d["hourly"]["time"][4]); }},
        {"times as numbers", [](Json& d) { d["hourly"]["time"][0] = FORECAST_START; }},
        {"a time with a zone", [](Json& d) { d["hourly"]["time"][0] = "2026-12-16T00:00Z"; }},
        {"a month 13", [](Json& d) { d["hourly"]["time"][0] = "2026-13-16T00:00"; }},
        {"fewer than three nights", [](Json& d) { d = forecast_reply(71); }},
        {"more than sixteen days", [](Json& d) { d = forecast_reply(16 * 24 + 1); }},
    };
    for (const auto& c : cases) {
        Json doc = forecast_reply(96);
        c.spoil(doc);
        EXPECT_FALSE(parse_forecast_reply(doc.dump())) << c.name;
    }
    // 72 hours is the least accepted, one more than the 71 refused as fewer than three nights.
    EXPECT_TRUE(parse_forecast_reply(forecast_reply(72).dump()));
    // Bodies that are empty, not JSON, not an object, cut off or null are refused as well.
    for (const std::string& body : std::vector<std::string>{
             "", "not json", "[1,2]", R"({"hourly": {"time": [)", "null",
             // Non-finite numbers are not JSON; nesting past any real reply is refused unparsed.
             R"({"hourly": {"cloud_cover": [NaN]}})",
             std::string(10000, '[') + std::string(10000, ']')})
        EXPECT_FALSE(parse_forecast_reply(body)) << body.substr(0, 40);
}

TEST(ForecastReply, UtcMinutesAreReadStrictly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> epoch;
    };
    // Seconds are optional but must be two digits when present. The date must exist, so 29
    // February passes only in a leap year such as 2024, and the hour stops at 23. A blank in place
    // of T, a trailing colon, a single-digit day and a signed year are each refused.
    const Case cases[] = {
        {"2026-12-16T00:00", FORECAST_START},
        {"2026-12-16T00:00:00", FORECAST_START},
        {"2026-12-16T23:59:59", FORECAST_START + 86399},
        {"1970-01-01T00:00", 0},
        {"2024-02-29T12:00", 1709208000},
        {"2026-02-29T12:00", std::nullopt},
        {"2026-04-31T00:00", std::nullopt},
        {"2026-12-16T24:00", std::nullopt},
        {"2026-12-16 00:00", std::nullopt},
        {"2026-12-16T00:00:", std::nullopt},
        {"2026-12-1T00:00:0", std::nullopt},
        {"+026-12-16T00:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_utc_minute(c.text), c.epoch) << c.text;
}

TEST(ForecastReply, HoursSurviveTheirOwnHourlyForm) {
    const auto hours = parse_forecast_reply(forecast_reply(80).dump());
    ASSERT_TRUE(hours);
    // Writing the hours back to hourly JSON and parsing that form again must give the same times
    // and figures, with missing values staying missing.
    const auto again = hours_from_hourly(hourly_json(*hours));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), hours->size());
    for (std::size_t i = 0; i < hours->size(); ++i) {
        const ForecastHour &a = (*hours)[i], &b = (*again)[i];
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.cloud_cover, b.cloud_cover);
        EXPECT_EQ(a.cloud_high, b.cloud_high);
        EXPECT_EQ(a.dew_point, b.dew_point);
        EXPECT_EQ(a.wind_speed, b.wind_speed);
    }
}

}  // namespace
}  // namespace gw
