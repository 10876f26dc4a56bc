/*
 * Answers GET /api/forecast with the hourly weather for one site, given by site_id or else the
 * active site. The query is validated first, then the site is resolved, with 404 for an unknown
 * id. The route refuses with 409 while the weather_auto setting is off and with 503 when the
 * source yields nothing. The reply carries the site id, the fetch time as UTC ISO text and one
 * object per forecast hour.
 */
#include <string>

#include "common/http_error.h"
#include "common/timeutil.h"
#include "forecast/forecaster.h"
#include "server/json_reply.h"
#include "server/routes.h"
#include "server/site_lookup.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

constexpr const char* UNAVAILABLE = "forecast unavailable";

// The site asked for (404 when there is none with that id), else the active one.
Site forecast_site(Database& db, const std::optional<long long>& site_id) {
    if (!site_id) return active_site(db);
    if (auto found = site_with_id(db, *site_id)) return *found;
    throw HttpError(404, "Site not found");
}

// An absent reading goes out as JSON null rather than as a number.
Json figure(const std::optional<double>& value) {
    return value ? Json(*value) : Json();
}

Json forecast_json(long long site_id, const Forecast& forecast) {
    Json hours = Json::array();
    for (const auto& h : forecast.hours)
        hours.push_back(Json{{"time", utc_iso(h.time)},
                             {"cloud_cover", figure(h.cloud_cover)},
                             {"cloud_low", figure(h.cloud_low)},
                             {"cloud_mid", figure(h.cloud_mid)},
                             {"cloud_high", figure(h.cloud_high)},
                             {"humidity", figure(h.humidity)},
                             {"dew_point", figure(h.dew_point)},
                             {"wind_speed", figure(h.wind_speed)}});
    // The fetch time is converted to a 64-bit integer for utc_iso, so any fraction of a second is
    // dropped.
    return Json{{"site_id", site_id},
                {"fetched_at", utc_iso(static_cast<std::int64_t>(forecast.fetched_at))},
                {"hours", std::move(hours)}};
}

void api_forecast(Database& db, ForecastSource& source, const Request& req, Reply& res) {
    Checker check(req);
    const auto site_id = check.query_int("site_id");
    check.check();
    // The site is resolved before the setting is checked, so an unknown id gives 404 even while
    // the forecast is off.
    const Site site = forecast_site(db, site_id);
    // Nothing leaves the computer unless the user turned the forecast on.
    if (!is_truthy(db.setting("weather_auto", false)))
        throw HttpError(409, "the forecast is turned off");
    // The site's latitude and longitude are read as doubles from its stored JSON values.
    const ForecastPlace place{site.id, site.lat.get<double>(), site.lon.get<double>()};
    const auto forecast = get_forecast(source, place);
    // A missing forecast becomes 503 with the fixed message above.
    if (!forecast) throw HttpError(503, UNAVAILABLE);
    Json doc = forecast_json(place.site_id, *forecast);
    reply_json_fast(res, doc);
}

}  // namespace

void register_forecast_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    ForecastSource& source = ctx.forecasts;
    Database* d = &db;
    ForecastSource* f = &source;
    router.get_raw("/api/forecast",
                   [d, f](const Request& req, Reply& res) { api_forecast(*d, *f, req, res); });
}

}  // namespace gw
