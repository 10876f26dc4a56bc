/*
 * Supplies a place's hourly forecast, from the cache while it is fresh and otherwise from the
 * service, one request at a time. get_forecast checks the cache, takes the source's fetch lock,
 * checks the cache and the last fetch's outcome again, then fetches, records that outcome and
 * caches the forecast. stop_forecasts raises the flag that aborts a running transfer and turns
 * later calls away.
 */
#include "forecast/forecaster.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/service_base.h"
#include "common/timeutil.h"
#include "platform/http_get.h"

namespace gw {

namespace {

// A clock set on the source overrides the system clock, so cache freshness can be tested at chosen
// times.
double now_of(const ForecastSource& s) {
    return s.clock ? s.clock() : epoch_now();
}

// A non-200 status, a reply that does not parse as a whole forecast, or a FetchFailure each give
// absent with a warning; any other exception reaches the caller.
std::optional<std::vector<ForecastHour>> fetch_hours(ForecastSource& s, const ForecastPlace& p) {
    HttpGetOptions options;
    options.timeout_seconds = s.timeout_seconds;
    options.max_bytes = s.max_bytes;
    // The transfer watches the source's stopping flag, so stop_forecasts can cut it short.
    options.abort = &s.stopping;
    options.trusted_bases = {s.base_url};
    const auto log = get_logger("gloamwick");
    try {
        const HttpReply reply = http_get(forecast_url(s.base_url, p.lat, p.lon), options);
        if (reply.status != 200) {
            log->warn("forecast service answered HTTP {}", reply.status);
            return std::nullopt;
        }
        auto hours = parse_forecast_reply(reply.body);
        if (!hours) log->warn("forecast reply is not a whole forecast");
        return hours;
    } catch (const FetchFailure& e) {
        log->warn("forecast fetch failed: {}", e.what());
    }
    return std::nullopt;
}

}  // namespace

std::string forecast_base_from_env() {
    return service_base_from_env("GLOAMWICK_FORECAST_URL", DEFAULT_FORECAST_URL);
}

std::string forecast_url(const std::string& base, double lat, double lon) {
    std::string variables;
    // Joins the variable names with commas, e.g. "cloud_cover,cloud_cover_low,...,wind_speed_10m".
    for (const char* v : HOURLY_VARIABLES) {
        if (!variables.empty()) variables += ',';
        variables += v;
    }
    return fmt::format(
        "{}/v1/forecast?latitude={}&longitude={}&hourly={}&forecast_days=4"
        "&timezone=UTC",
        base, lat, lon, variables);
}

std::optional<Forecast> get_forecast(ForecastSource& s, const ForecastPlace& place) {
    if (auto hit = read_cached_forecast(s.cache_dir, place, now_of(s))) return hit;
    if (s.stopping) return std::nullopt;

    // Read before waiting for the lock: a count that has changed once the lock is held means
    // another fetch ended while this caller waited.
    const std::uint64_t seen = s.fetches.load();
    std::lock_guard hold(s.fetch_lock);
    // A fetch that ended while this caller waited answers for it: its forecast is in the cache,
    // and a failure is not tried again at once by every caller that queued behind it.
    if (auto hit = read_cached_forecast(s.cache_dir, place, now_of(s))) return hit;
    // Only a failure for this same site is passed on; a waiter for another site still fetches its
    // own.
    if (s.fetches.load() != seen && s.last_failed && s.last_site == place.site_id)
        return std::nullopt;
    if (s.stopping) return std::nullopt;

    auto hours = fetch_hours(s, place);
    // These are written while the lock is still held, so the next caller's check of them is
    // consistent.
    s.last_site = place.site_id;
    s.last_failed = !hours;
    ++s.fetches;
    if (!hours) return std::nullopt;
    // The forecast is stamped with the time it was fetched, not the time of the request.
    Forecast forecast{now_of(s), std::move(*hours)};
    try {
        write_cached_forecast(s.cache_dir, place, forecast);
    } catch (const std::exception& e) {
        // The forecast is still good for this request; the next one fetches again.
        get_logger("gloamwick")->warn("forecast cache not written: {}", e.what());
    }
    return forecast;
}

void stop_forecasts(ForecastSource& s) {
    s.stopping = true;
}

}  // namespace gw
