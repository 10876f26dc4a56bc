#include <stdexcept>
#include <string>

#include "astro/nightcalc.h"
#include "astro/object_detail.h"
#include "common/http_error.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "server/json_reply.h"
#include "server/routes.h"
#include "server/site_lookup.h"
#include "server/validate.h"
#include "store/database.h"

namespace gw {

namespace {

// The query parameters that both endpoints share.
struct NightParams {
    std::string date;
    long long tz_offset_min = 0;
    std::optional<long long> site;
    std::optional<std::string> pano;
};

NightParams read_query(Checker& check) {
    NightParams q;
    auto date = check.query_text("date", true);
    auto tz = check.query_int("tz_offset_min", true);
    q.site = check.query_int("site");
    q.pano = check.query_text("pano");
    if (date) q.date = *date;
    if (tz) q.tz_offset_min = *tz;
    return q;
}

// The site asked for, else the active one; an unknown id falls back without notice.
Site resolve_site(Database& db, const std::optional<long long>& site) {
    if (site)
        if (auto found = site_with_id(db, *site)) return *found;
    return active_site(db);
}

struct Horizon {
    Json profile = Json::array();
    Json profile_top = Json::array();
};

// The panorama asked for (none when no panorama has that id), else the active one.
Horizon resolve_horizon(Database& db, const std::optional<std::string>& pano) {
    const std::optional<Panorama> record =
        pano && !pano->empty() ? db.get_panorama(*pano) : db.active_panorama();
    Horizon h;
    if (!record) return h;
    h.profile = record->profile;
    const Json& top = record->profile_top;
    if (top.is_array() && !top.empty()) h.profile_top = top;
    return h;
}

// The computation's inputs: the site's position and the horizon, the date as given. A position
// that a restored bundle left as text fails the computation.
NightQuery night_query(const Site& site, const Horizon& h, const NightParams& p) {
    NightQuery q;
    q.lat = site.lat.get<double>();
    q.lon = site.lon.get<double>();
    q.elev = site.elev;
    q.date_local = p.date;
    q.tz_offset_min = p.tz_offset_min;
    q.profile = h.profile;
    q.profile_top = h.profile_top;
    return q;
}

// The stored minimum altitude as a number; anything that does not read as one is a failure of
// the request itself.
double stored_min_alt(Database& db) {
    const Json v = db.setting("min_useful_alt", 25.0);
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string())
        if (auto d = parse_double(trim(v.get<std::string>()))) return *d;
    throw std::runtime_error("min_useful_alt is not a number: " + v.dump());
}

[[noreturn]] void computation_failed(const std::exception& e) {
    throw HttpError(500, std::string("Computation failed: ") + e.what());
}

void api_night(Database& db, TaskPool& pool, const Request& req, Reply& res) {
    Checker check(req);
    const NightParams p = read_query(check);
    const bool adv = check.query_bool("adv").value_or(false);
    check.check();
    const Site site = resolve_site(db, p.site);
    const Horizon h = resolve_horizon(db, p.pano);
    Json payload;
    try {
        payload = compute_night(db, night_query(site, h, p), adv, &pool);
    } catch (const HttpError&) {
        throw;
    } catch (const std::exception& e) {
        computation_failed(e);
    }
    reply_json_fast(res, payload);
}

void api_object_detail(Database& db, const Request& req, Reply& res) {
    Checker check(req);
    const std::string oid = check.path_text(1);
    const NightParams p = read_query(check);
    const auto minalt = check.query_number("minalt");
    check.check();
    const Site site = resolve_site(db, p.site);
    const Horizon h = resolve_horizon(db, p.pano);
    const double min_alt = minalt ? *minalt : stored_min_alt(db);
    std::optional<Json> payload;
    try {
        payload = object_detail(db, oid, night_query(site, h, p), min_alt);
    } catch (const HttpError&) {
        throw;
    } catch (const std::exception& e) {
        computation_failed(e);
    }
    if (!payload) throw HttpError(404, "Object not found");
    reply_json_fast(res, *payload);
}

}  // namespace

void register_night_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    TaskPool& pool = ctx.night_pool;
    Database* d = &db;
    TaskPool* tasks = &pool;
    router.get_raw("/api/night",
                   [d, tasks](const Request& req, Reply& res) { api_night(*d, *tasks, req, res); });
    router.get_raw("/api/object/([^/]+)",
                   [d](const Request& req, Reply& res) { api_object_detail(*d, req, res); });
}

}  // namespace gw
