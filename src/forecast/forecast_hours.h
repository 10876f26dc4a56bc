#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace gw {

// One hour of the forecast. Each figure may be missing (the service sends null where a model has
// no value); percentages for the cloud covers and the humidity, degrees Celsius, km/h.
struct ForecastHour {
    std::int64_t time = 0;  // the hour's start, seconds since the epoch (UTC)
    std::optional<double> cloud_cover;
    std::optional<double> cloud_low;
    std::optional<double> cloud_mid;
    std::optional<double> cloud_high;
    std::optional<double> humidity;
    std::optional<double> dew_point;
    std::optional<double> wind_speed;
};

// A forecast must run this many hours without a gap (three nights from the day's start) and may
// run at most this many (sixteen days, the longest any such service offers).
inline constexpr std::size_t MIN_FORECAST_HOURS = 72;
inline constexpr std::size_t MAX_FORECAST_HOURS = 16 * 24;

// The variables asked for, in the service's names and in ForecastHour's order.
inline constexpr const char* HOURLY_VARIABLES[] = {
    "cloud_cover",          "cloud_cover_low", "cloud_cover_mid", "cloud_cover_high",
    "relative_humidity_2m", "dew_point_2m",    "wind_speed_10m"};

// The hours of an "hourly" object in the service's shape (a "time" array of UTC instants
// "YYYY-MM-DDTHH:MM", one array per variable). Absent unless every array is present and as long
// as the times, every value is a finite number or null, and the times run hour by hour without a
// gap for MIN_FORECAST_HOURS to MAX_FORECAST_HOURS hours.
std::optional<std::vector<ForecastHour>> hours_from_hourly(const Json& hourly);
// The reverse: the hours as such an "hourly" object.
Json hourly_json(const std::vector<ForecastHour>& hours);

// The hours of a whole reply ({"hourly": {...}, ...}); absent for anything but valid JSON in that
// shape.
std::optional<std::vector<ForecastHour>> parse_forecast_reply(std::string_view body);

// "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (UTC) as seconds since the epoch; absent otherwise.
std::optional<std::int64_t> parse_utc_minute(std::string_view text);

}  // namespace gw
