#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "forecast/forecast_hours.h"

namespace gw {

// A forecast is served from the cache for an hour after it was fetched.
inline constexpr double FORECAST_TTL = 3600.0;

// Where a forecast was asked for: the site and its coordinates. A site that moved fetches anew.
struct ForecastPlace {
    long long site_id = 0;
    double lat = 0;
    double lon = 0;
};

struct Forecast {
    double fetched_at = 0;  // seconds since the epoch
    std::vector<ForecastHour> hours;
};

// The cached forecast of the place (one file per site in `dir`) while it is younger than
// FORECAST_TTL at `now`; absent when there is none, it is older, it was fetched for other
// coordinates, or the file does not read as one.
std::optional<Forecast> read_cached_forecast(const std::filesystem::path& dir,
                                             const ForecastPlace& place, double now);
// Writes the place's forecast over its earlier one, atomically; throws on a write failure.
void write_cached_forecast(const std::filesystem::path& dir, const ForecastPlace& place,
                           const Forecast& forecast);

}  // namespace gw
