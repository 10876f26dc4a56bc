/*
 * Converts the forecast service's hourly block between JSON and ForecastHour rows: the time array
 * fixes the row count, and each named variable fills one optional field through the FIELDS
 * member-pointer table. Parsing is all-or-nothing, so any malformed entry discards the whole
 * block; hourly_json writes the same shape back, which lets cached forecasts pass the same check.
 */
#include "forecast/forecast_hours.h"

#include <cmath>
#include <iterator>
#include <string>

#include "common/json_depth.h"
#include "common/timeutil.h"

namespace gw {

namespace {

constexpr std::size_t VARIABLE_COUNT = std::size(HOURLY_VARIABLES);
// Service replies are flat: a few levels of objects around the arrays.
constexpr std::size_t MAX_REPLY_DEPTH = 8;

// ForecastHour's figures in the order of HOURLY_VARIABLES.
constexpr std::optional<double> ForecastHour::*FIELDS[] = {
    &ForecastHour::cloud_cover, &ForecastHour::cloud_low, &ForecastHour::cloud_mid,
    &ForecastHour::cloud_high,  &ForecastHour::humidity,  &ForecastHour::dew_point,
    &ForecastHour::wind_speed};
// Adding a variable without its field, or a field without its variable, stops the build here.
static_assert(std::size(FIELDS) == VARIABLE_COUNT);

// The caller must have checked that pos + count fits in text.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_utc_minute(std::string_view text) {
    // Only "YYYY-MM-DDTHH:MM" (16 characters) or the same with ":SS" (19); a zone suffix such as
    // 'Z' changes the length and is rejected.
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':') return std::nullopt;
    if (text.size() == 19 && text[16] != ':') return std::nullopt;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2);
    const auto s = text.size() == 19 ? digits(text, 17, 2) : std::optional<int>(0);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    // The day is checked against days_in_month, so a 30th of February or a 29th in a non-leap year
    // fails.
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo) || *h > 23 || *mi > 59 ||
        *s > 59)
        return std::nullopt;
    const std::int64_t days =
        days_from_civil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d));
    // Seconds since the epoch, reading the text as UTC; missing seconds count as 0.
    return days * 86400 + *h * 3600 + *mi * 60 + *s;
}

std::optional<std::vector<ForecastHour>> hours_from_hourly(const Json& hourly) {
    if (!hourly.is_object()) return std::nullopt;
    const auto times = hourly.find("time");
    if (times == hourly.end() || !times->is_array()) return std::nullopt;
    const std::size_t n = times->size();
    if (n < MIN_FORECAST_HOURS || n > MAX_FORECAST_HOURS) return std::nullopt;

    std::vector<ForecastHour> hours(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Json& t = (*times)[i];
        const auto at = t.is_string() ? parse_utc_minute(t.get<std::string>()) : std::nullopt;
        // Each time must be exactly 3600 s after the one before, so a gap, a repeat or a
        // reordering rejects the block.
        if (!at || (i > 0 && *at != hours[i - 1].time + 3600)) return std::nullopt;
        hours[i].time = *at;
    }
    for (std::size_t v = 0; v < VARIABLE_COUNT; ++v) {
        const auto values = hourly.find(HOURLY_VARIABLES[v]);
        // Every variable must be present with exactly one value per time.
        if (values == hourly.end() || !values->is_array() || values->size() != n)
            return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) {
            const Json& x = (*values)[i];
            // null leaves that hour's figure empty rather than zero.
            if (x.is_null()) continue;
            // A non-number, NaN or infinity rejects the whole block.
            if (!x.is_number() || !std::isfinite(x.get<double>())) return std::nullopt;
            hours[i].*FIELDS[v] = x.get<double>();
        }
    }
    return hours;
}

Json hourly_json(const std::vector<ForecastHour>& hours) {
    Json hourly = Json::object();
    Json& times = hourly["time"] = Json::array();
    // Times are written with seconds (19 characters), a form parse_utc_minute accepts on read.
    for (const auto& h : hours) times.push_back(utc_iso(h.time));
    for (std::size_t v = 0; v < VARIABLE_COUNT; ++v) {
        Json& values = hourly[HOURLY_VARIABLES[v]] = Json::array();
        for (const auto& h : hours) {
            const auto& x = h.*FIELDS[v];
            // Empty figures go out as null, which hours_from_hourly reads back as empty.
            values.push_back(x ? Json(*x) : Json());
        }
    }
    return hourly;
}

std::optional<std::vector<ForecastHour>> parse_forecast_reply(std::string_view body) {
    // The nesting check runs on the raw text before parsing, so deeply nested replies are refused
    // without being built.
    if (json_nesting_exceeds(body, MAX_REPLY_DEPTH)) return std::nullopt;
    const Json doc = Json::parse(body, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto hourly = doc.find("hourly");
    if (hourly == doc.end()) return std::nullopt;
    return hours_from_hourly(*hourly);
}

}  // namespace gw
