#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "forecast/forecast_cache.h"

namespace gw {

inline constexpr const char* DEFAULT_FORECAST_URL = "https://api.open-meteo.com";
// The picture downloads' time-out; a reply is a few tens of kilobytes, so a megabyte is plenty.
inline constexpr double FORECAST_TIMEOUT = 10.0;
inline constexpr std::size_t MAX_FORECAST_BYTES = 1024 * 1024;

// The forecast service's configuration and the state shared by every caller: one fetch at a
// time, and what the last one came to. The application owns one; stop_forecasts() cuts a
// transfer short for shutdown.
struct ForecastSource {
    ForecastSource(std::filesystem::path cache_dir_, std::string base_url_)
        : cache_dir(std::move(cache_dir_)), base_url(std::move(base_url_)) {}
    ForecastSource(const ForecastSource&) = delete;
    ForecastSource& operator=(const ForecastSource&) = delete;

    std::filesystem::path cache_dir;
    std::string base_url;  // scheme, host and optional port of an Open-Meteo-compatible service
    double timeout_seconds = FORECAST_TIMEOUT;
    std::size_t max_bytes = MAX_FORECAST_BYTES;
    std::function<double()> clock;  // seconds since the epoch; the system clock when empty

    std::mutex fetch_lock;
    std::atomic<std::uint64_t> fetches{0};  // fetches ended, counted under fetch_lock
    long long last_site = 0;                // the last fetch's site, under fetch_lock
    bool last_failed = false;               // and whether it failed, under fetch_lock
    std::atomic<bool> stopping{false};
};

// GLOAMWICK_FORECAST_URL when it is set and not empty, else DEFAULT_FORECAST_URL.
std::string forecast_base_from_env();

// The hourly forecast request for the coordinates: cloud covers, humidity, dew point and wind for
// four days from the current one, in UTC.
std::string forecast_url(const std::string& base, double lat, double lon);

// The place's forecast: from the cache while it is fresh, else from the service (which may take
// up to the time-out, and waits for a fetch in progress). Absent when there is none: the service
// is unreachable, slow, failing, or its reply is not a whole forecast; such a failure is not
// cached. Callers that waited for a fetch of the same site that failed get absent at once.
std::optional<Forecast> get_forecast(ForecastSource& source, const ForecastPlace& place);

// Ends a transfer in progress; later calls fetch nothing.
void stop_forecasts(ForecastSource& source);

}  // namespace gw
