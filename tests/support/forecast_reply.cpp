/*
 * Builds a fixed hourly forecast reply for tests. Every series array is created before the loop,
 * so a reply of zero hours still has all its keys, each with an empty array.
 */
#include "support/forecast_reply.h"

#include "common/timeutil.h"

namespace gw::test {

Json forecast_reply(std::size_t hours) {
    Json hourly = Json::object();
    for (const char* key :
         {"time", "cloud_cover", "cloud_cover_low", "cloud_cover_mid", "cloud_cover_high",
          "relative_humidity_2m", "dew_point_2m", "wind_speed_10m"})
        hourly[key] = Json::array();
    for (std::size_t i = 0; i < hours; ++i) {
        // The ISO text is cut to 16 characters, keeping the date, hour and minutes without seconds
        // or zone; entries are 3600 s apart.
        hourly["time"].push_back(
            utc_iso(FORECAST_START + static_cast<std::int64_t>(i) * 3600).substr(0, 16));
        // Taking i % 101 keeps cover within 0..100, so hour 101 wraps back to 0.
        hourly["cloud_cover"].push_back(i % 101);
        hourly["cloud_cover_low"].push_back(10);
        hourly["cloud_cover_mid"].push_back(20);
        hourly["cloud_cover_high"].push_back(i == 5 ? Json() : Json(30));
        hourly["relative_humidity_2m"].push_back(85);
        hourly["dew_point_2m"].push_back(-2.5);
        hourly["wind_speed_10m"].push_back(7.2);
    }
    return Json{{"latitude", 51.5},
                {"longitude", -0.125},
                {"hourly_units", {{"cloud_cover", "%"}}},
                {"hourly", std::move(hourly)}};
}

}  // namespace gw::test
