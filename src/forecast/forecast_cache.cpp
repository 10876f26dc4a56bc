/*
 * Stores one JSON forecast per site in a directory and reads it back only when its coordinates
 * match exactly and it is still fresh. The hourly part goes through hourly_json on write and
 * hours_from_hourly on read, so both sides share one format.
 */
#include "forecast/forecast_cache.h"

#include <cstdint>
#include <string>

#include "common/atomic_file.h"
#include "common/file_bytes.h"
#include "common/json_depth.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// The file holds what a fetch wrote; anything larger was not written by it.
constexpr std::uintmax_t MAX_CACHE_FILE = 2u * 1024 * 1024;
constexpr std::size_t MAX_CACHE_DEPTH = 8;

// Site 7 gives site-7.json.
fs::path cache_file(const fs::path& dir, long long site_id) {
    return dir / ("site-" + std::to_string(site_id) + ".json");
}

bool same_number(const Json& doc, const char* key, double value) {
    const auto it = doc.find(key);
    // Exact equality: coordinates that differ in any bit from those written make the entry miss.
    return it != doc.end() && it->is_number() && it->get<double>() == value;
}

}  // namespace

std::optional<Forecast> read_cached_forecast(const fs::path& dir, const ForecastPlace& place,
                                             double now) {
    const fs::path file = cache_file(dir, place.site_id);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // The size is checked before reading, so an oversized or unreadable file is never loaded.
    if (ec || size > MAX_CACHE_FILE) return std::nullopt;
    const auto text = read_file_bytes(file);
    if (!text || json_nesting_exceeds(*text, MAX_CACHE_DEPTH)) return std::nullopt;
    const Json doc = Json::parse(*text, nullptr, false);
    if (!doc.is_object() || !same_number(doc, "lat", place.lat) ||
        !same_number(doc, "lon", place.lon))
        return std::nullopt;
    const auto fetched = doc.find("fetched_at");
    if (fetched == doc.end() || !fetched->is_number()) return std::nullopt;
    // With fetched_at 1000, now 4599 is fresh, while now 4600 or now 999 is not.
    const double age = now - fetched->get<double>();
    // A clock set back makes the entry look young for ever: it counts as stale.
    if (!(age >= 0 && age < FORECAST_TTL)) return std::nullopt;
    const auto hourly = doc.find("hourly");
    if (hourly == doc.end()) return std::nullopt;
    auto hours = hours_from_hourly(*hourly);
    if (!hours) return std::nullopt;
    return Forecast{fetched->get<double>(), std::move(*hours)};
}

void write_cached_forecast(const fs::path& dir, const ForecastPlace& place,
                           const Forecast& forecast) {
    // May throw if the directory cannot be created.
    fs::create_directories(dir);
    Json doc = Json::object();
    // site_id is stored, but reading finds the file by its name and checks only the coordinates.
    doc["site_id"] = place.site_id;
    doc["lat"] = place.lat;
    doc["lon"] = place.lon;
    doc["fetched_at"] = forecast.fetched_at;
    doc["hourly"] = hourly_json(forecast.hours);
    write_file_atomic(cache_file(dir, place.site_id), dump_stored(doc));
}

}  // namespace gw
