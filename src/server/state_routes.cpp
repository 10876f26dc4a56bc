#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "astro/horizon.h"
#include "backup/setup_json.h"
#include "common/http_error.h"
#include "common/json_values.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "server/routes.h"
#include "server/validate.h"
#include "shell/version.h"
#include "store/database.h"
#include "store/rig_presets.h"
#include "store/setting_rules.h"

namespace gw {

namespace {

const Json DEFAULT_FILTERS =
    Json{{"broadband", true}, {"narrowband_ha", false}, {"narrowband_oiii", false}};
Json panorama_summary(const Panorama& p) {
    return Json{{"id", p.id},
                {"name", p.name},
                {"active", p.active != 0},
                {"az_offset", p.az_offset},
                {"alt_bottom", p.alt_bottom},
                {"alt_top", p.alt_top},
                {"fov", p.fov.is_null() ? Json(360.0) : p.fov},
                {"paint_mode", p.paint_mode.empty() ? std::string("obstacle") : p.paint_mode}};
}

Json state_document(Database& db) {
    // One read of the settings table instead of one per member.
    const Json stored = db.all_settings();
    auto setting = [&stored](const char* key, const Json& fallback = Json()) {
        auto it = stored.find(key);
        return it == stored.end() ? fallback : *it;
    };
    Json panoramas = Json::array();
    for (const auto& p : db.panoramas()) panoramas.push_back(panorama_summary(p));
    const Json bortle = setting("bortle", 4);
    Json min_alt = setting("min_useful_alt");
    if (min_alt.is_null()) min_alt = bortle.is_number() ? 17.0 + 2.0 * bortle.get<double>() : 25.0;
    const Json timezone = setting("timezone");
    const Json theme = setting("theme");
    const Json image_dir = setting("image_dir");

    Json st = Json::object();
    st["version"] = app_version();
    st["sites"] = Json(db.sites());
    st["active_site_id"] = setting("active_site_id");
    st["panoramas"] = std::move(panoramas);
    st["active_pano_id"] = setting("active_pano_id");
    st["min_useful_alt"] = min_alt;
    st["moon_aware"] = is_truthy(setting("moon_aware"));
    st["filters"] = setting("filters", DEFAULT_FILTERS);
    st["size_unit"] = setting("size_unit", "arcmin");
    st["rigs"] = Json(db.rigs());
    st["rig_presets"] = presets_payload();
    st["active_rig_id"] = setting("active_rig_id");
    st["favorites"] = setting("favorites", Json::array());
    st["wizard_done"] = is_truthy(setting("wizard_done"));
    st["profile_len"] = PROFILE_BINS;
    st["image_dir"] = image_dir.is_string() && is_truthy(image_dir) ? image_dir.get<std::string>()
                                                                    : db.image_dir();
    st["edge_space"] = setting("edge_space", 200);
    st["adv_mode"] = is_truthy(setting("adv_mode"));
    st["bortle"] = bortle;
    st["timezone"] = is_truthy(timezone) ? timezone : Json("");
    st["theme"] = is_truthy(theme) ? theme : Json("");
    st["weather_auto"] = is_truthy(setting("weather_auto"));
    return st;
}

// SettingsIn: every member optional; a missing or null one leaves its setting alone. Each
// present member is judged by its rule; wrong types are collected for one 422 reply.
using SettingsIn = std::vector<std::pair<std::string_view, SettingVerdict>>;

SettingsIn read_settings(Checker& check, const Json& b) {
    SettingsIn s;
    for (const std::string_view key : SETTING_KEYS) {
        const auto it = b.find(key);
        if (it == b.end() || it->is_null()) continue;
        SettingVerdict verdict = check_setting(key, *it);
        if (verdict.fault == SettingVerdict::Fault::Type) {
            Json where = Json::array({"body", key});
            for (const auto& step : verdict.loc) where.push_back(step);
            check.fail(std::move(where), verdict.type, verdict.msg);
        }
        s.emplace_back(key, std::move(verdict));
    }
    return s;
}

// Picks the panorama: every other active one goes inactive, the id is stored, and the
// panorama of that id (if any) becomes active.
void select_panorama(Database& db, const std::string& pid) {
    for (const auto& p : db.panoramas())
        if (p.active != 0 && p.id != pid) db.update_panorama(p.id, Json{{"active", false}});
    db.set_setting("active_pano_id", pid);
    if (db.get_panorama(pid)) db.update_panorama(pid, Json{{"active", true}});
}

// A relative archive folder would be resolved against whatever folder the program was started
// from, so frames would land somewhere else on every start: refused before anything is stored.
void check_archive_folder(const SettingsIn& s) {
    for (const auto& [key, verdict] : s) {
        if (key != "image_dir" || !verdict.value.is_string()) continue;
        const std::string folder = unicode_trim(verdict.value.get<std::string>());
        if (!folder.empty() && !path_of_utf8(folder).is_absolute())
            throw HttpError(400,
                            "image_dir must be an absolute folder path (or empty for the "
                            "default folder)");
    }
}

// Members are applied one after the other in this order, in one transaction, so that a failure
// of the store leaves none of them. A refused size_unit stops the rest and keeps those before it.
void apply_settings(Database& db, const SettingsIn& s) {
    Database::Transaction applying(db);
    for (const auto& [key, verdict] : s) {
        if (verdict.fault != SettingVerdict::Fault::None) {
            applying.commit();
            throw HttpError(400, verdict.msg);
        }
        if (key == "active_pano_id")
            select_panorama(db, verdict.value.get<std::string>());
        else
            db.set_setting(std::string(key), verdict.value);
    }
    applying.commit();
}

struct SiteIn {
    std::string name;
    double lat = 0;
    double lon = 0;
    long long elev = 0;
    // The site's own time zone and horizon: absent when the member is missing (an update keeps
    // the stored value), null when it is null or blank.
    std::optional<Json> timezone;
    std::optional<Json> pano_id;
};

// An optional text member, trimmed and cut like the `timezone` setting; blank counts as null.
std::optional<Json> nullable_text(Checker& check, const Json& b, const char* key) {
    if (!b.is_object() || !b.contains(key)) return std::nullopt;
    const auto text = check.text(b, key);
    const std::string kept = text ? cut_chars(unicode_trim(*text), 64) : std::string();
    return kept.empty() ? Json() : Json(kept);
}

SiteIn read_site(Checker& check, const Json& b) {
    SiteIn s;
    auto name = check.text(b, "name", true);
    auto lat = check.number(b, "lat", true);
    auto lon = check.number(b, "lon", true);
    auto elev = check.whole_saturated(b, "elev");
    s.timezone = nullable_text(check, b, "timezone");
    s.pano_id = nullable_text(check, b, "pano_id");
    check.check();
    s.name = unicode_trim(*name);
    s.lat = *lat;
    s.lon = *lon;
    s.elev = elev.value_or(0);
    return s;
}

void check_range(double v, const char* label, int lo, int hi) {
    if (!std::isfinite(v) || v < lo || v > hi)
        throw HttpError(400, std::string(label) + " must be between " + std::to_string(lo) +
                                 " and " + std::to_string(hi));
}

void check_site(Database& db, const SiteIn& s) {
    check_range(s.lat, "Latitude", -90, 90);
    check_range(s.lon, "Longitude", -180, 180);
    check_range(static_cast<double>(s.elev), "Elevation", -500, 9000);
    if (s.pano_id && s.pano_id->is_string() && !db.get_panorama(s.pano_id->get<std::string>()))
        throw HttpError(400, "No panorama has the id given as the site's horizon");
}

// The member as sent, else the stored site's value (null for a new site).
Json sent_or_stored(const std::optional<Json>& sent, const std::optional<std::string>& stored) {
    return sent ? *sent : opt_json(stored);
}

std::optional<Site> stored_site(Database& db, long long sid) {
    for (auto& site : db.sites())
        if (site.id == sid) return std::move(site);
    return std::nullopt;
}

Json api_add_site(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const SiteIn s = read_site(check, check.body_object(body));
    check_site(db, s);
    const long long id = db.add_site(s.name, s.lat, s.lon, s.elev, s.timezone.value_or(Json()),
                                     s.pano_id.value_or(Json()));
    if (db.setting("active_site_id").is_null()) db.set_setting("active_site_id", id);
    return Json{{"id", id}};
}

Json api_update_site(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const auto sid = check.path_int(1, "sid");
    const SiteIn s = read_site(check, check.body_object(body));
    check_site(db, s);
    const auto old = stored_site(db, *sid);
    db.update_site(*sid, s.name, s.lat, s.lon, s.elev,
                   sent_or_stored(s.timezone, old ? old->timezone : std::nullopt),
                   sent_or_stored(s.pano_id, old ? old->pano_id : std::nullopt));
    return ok_reply();
}

Json api_add_rig(Database& db, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    auto name = check.text(b, "name", true);
    auto focal = check.number(b, "focal_mm", true);
    auto sensor_w = check.number(b, "sensor_w", true);
    auto sensor_h = check.number(b, "sensor_h", true);
    auto pixel_um = check.number(b, "pixel_um");  // optional; null when unknown
    check.check();
    for (double v : {*focal, *sensor_w, *sensor_h})
        if (!std::isfinite(v) || v <= 0)
            throw HttpError(400, "Focal length and sensor size must be positive");
    if (pixel_um && !pixel_size_ok(*pixel_um))
        throw HttpError(400, "Pixel size must be a positive number of micrometres, at most 100");
    const double fov_w = fov_arcmin(*focal, *sensor_w);
    const double fov_h = fov_arcmin(*focal, *sensor_h);
    const long long id =
        db.add_rig(unicode_trim(*name), *focal, *sensor_w, *sensor_h, fov_w, fov_h, pixel_um);
    if (db.setting("active_rig_id").is_null()) db.set_setting("active_rig_id", id);
    return Json{{"id", id}, {"fov_w", fov_w}, {"fov_h", fov_h}};
}

long long path_id(const Request& req, const std::string& name) {
    Checker check(req);
    const auto id = check.path_int(1, name);
    check.check();
    return *id;
}

}  // namespace

void register_state_routes(Router& router, AppContext& ctx) {
    Database& db = ctx.db;
    Database* d = &db;
    router.get("/api/state", [d](const Request&) {
        // One read transaction for all the reads: the database file is locked and checked for
        // changes once instead of once per statement, and the document is one consistent view.
        Database::Transaction reading(*d);
        Json doc = state_document(*d);
        reading.commit();
        return doc;
    });
    router.post("/api/settings", [d](const Request& req, const std::string& body) {
        Checker check(req);
        const SettingsIn s = read_settings(check, check.body_object(body));
        check.check();
        check_archive_folder(s);
        apply_settings(*d, s);
        return ok_reply();
    });
    router.get("/api/sites", [d](const Request&) { return Json(d->sites()); });
    router.post("/api/sites", [d](const Request& req, const std::string& body) {
        return api_add_site(*d, req, body);
    });
    router.put("/api/sites/([^/]+)", [d](const Request& req, const std::string& body) {
        return api_update_site(*d, req, body);
    });
    router.del("/api/sites/([^/]+)", [d](const Request& req, const std::string&) {
        d->delete_site(path_id(req, "sid"));
        return ok_reply();
    });
    router.post("/api/rigs", [d](const Request& req, const std::string& body) {
        return api_add_rig(*d, req, body);
    });
    router.del("/api/rigs/([^/]+)", [d](const Request& req, const std::string&) {
        d->delete_rig(path_id(req, "rid"));
        return ok_reply();
    });
}

}  // namespace gw
