#include <cmath>
#include <filesystem>
#include <string>

#include "astro/horizon.h"
#include "common/http_error.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "common/unicode.h"
#include "server/routes.h"
#include "server/validate.h"
#include "shell/version.h"
#include "store/database.h"
#include "store/rig_presets.h"

namespace gw {

namespace {

const Json DEFAULT_FILTERS =
    Json{{"broadband", true}, {"narrowband_ha", false}, {"narrowband_oiii", false}};
const char* const FILTER_KEYS[] = {"broadband", "narrowband_ha", "narrowband_oiii"};
// The favourites are object ids: far more than any catalogue holds would only bloat every
// state document.
constexpr std::size_t MAX_FAVORITES = 10000;
constexpr std::size_t MAX_FAVORITE_CHARS = 64;

Json ok_reply() {
    return Json{{"ok", true}};
}

// A favourite as text: texts unchanged, numbers as their decimal text.
std::string favorite_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) return shortest_text(v.get<double>());
    return v.dump();
}

long long clamp(long long v, long long lo, long long hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

Json panorama_summary(const Json& p) {
    const Json fov = p.value("fov", Json());
    const Json mode = p.value("paint_mode", Json());
    return Json{{"id", p.at("id")},
                {"name", p.at("name")},
                {"active", is_truthy(p.value("active", Json()))},
                {"az_offset", p.at("az_offset")},
                {"alt_bottom", p.at("alt_bottom")},
                {"alt_top", p.at("alt_top")},
                {"fov", fov.is_null() ? Json(360.0) : fov},
                {"paint_mode", is_truthy(mode) ? mode : Json("obstacle")}};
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
    st["sites"] = db.sites();
    st["active_site_id"] = setting("active_site_id");
    st["panoramas"] = std::move(panoramas);
    st["active_pano_id"] = setting("active_pano_id");
    st["min_useful_alt"] = min_alt;
    st["moon_aware"] = is_truthy(setting("moon_aware"));
    st["filters"] = setting("filters", DEFAULT_FILTERS);
    st["size_unit"] = setting("size_unit", "arcmin");
    st["rigs"] = db.rigs();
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

// SettingsIn: every member optional; a missing or null one leaves its setting alone.
struct SettingsIn {
    std::optional<long long> active_site_id;
    std::optional<std::string> active_pano_id;
    std::optional<double> min_useful_alt;
    std::optional<bool> moon_aware;
    std::optional<Json> filters;
    std::optional<std::string> size_unit;
    std::optional<long long> active_rig_id;
    std::optional<Json> favorites;
    std::optional<bool> wizard_done;
    std::optional<std::string> image_dir;
    std::optional<long long> edge_space;
    std::optional<bool> adv_mode;
    std::optional<long long> bortle;
    std::optional<std::string> timezone;
    std::optional<std::string> theme;
    std::optional<bool> weather_auto;
};

SettingsIn read_settings(Checker& check, const Json& b) {
    SettingsIn s;
    s.active_site_id = check.whole(b, "active_site_id");
    s.active_pano_id = check.text(b, "active_pano_id");
    s.min_useful_alt = check.number(b, "min_useful_alt");
    s.moon_aware = check.boolean(b, "moon_aware");
    s.filters = check.object(b, "filters");
    s.size_unit = check.text(b, "size_unit");
    s.active_rig_id = check.whole(b, "active_rig_id");
    s.favorites = check.bounded_array(b, "favorites", MAX_FAVORITES, MAX_FAVORITE_CHARS);
    s.wizard_done = check.boolean(b, "wizard_done");
    s.image_dir = check.text(b, "image_dir");
    s.edge_space = check.whole_saturated(b, "edge_space");
    s.adv_mode = check.boolean(b, "adv_mode");
    s.bortle = check.whole_saturated(b, "bortle");
    s.timezone = check.text(b, "timezone");
    s.theme = check.text(b, "theme");
    s.weather_auto = check.boolean(b, "weather_auto");
    return s;
}

// Picks the panorama: every other active one goes inactive, the id is stored, and the
// panorama of that id (if any) becomes active.
void select_panorama(Database& db, const std::string& pid) {
    for (const auto& p : db.panoramas())
        if (is_truthy(p.value("active", Json())) && p.at("id") != pid)
            db.update_panorama(p.at("id").get<std::string>(), Json{{"active", false}});
    db.set_setting("active_pano_id", pid);
    if (db.get_panorama(pid)) db.update_panorama(pid, Json{{"active", true}});
}

// A relative archive folder would be resolved against whatever folder the program was started
// from, so frames would land somewhere else on every start: refused before anything is stored.
void check_archive_folder(const SettingsIn& s) {
    if (!s.image_dir) return;
    const std::string folder = unicode_trim(*s.image_dir);
    if (!folder.empty() && !std::filesystem::path(folder).is_absolute())
        throw HttpError(400,
                        "image_dir must be an absolute folder path (or empty for the "
                        "default folder)");
}

// Members are applied one after the other in this order; a refused size_unit stops the rest.
void apply_settings(Database& db, const SettingsIn& s) {
    if (s.active_site_id) db.set_setting("active_site_id", *s.active_site_id);
    if (s.active_pano_id) select_panorama(db, *s.active_pano_id);
    if (s.min_useful_alt) db.set_setting("min_useful_alt", *s.min_useful_alt);
    if (s.moon_aware) db.set_setting("moon_aware", *s.moon_aware);
    if (s.filters) {
        Json kept = Json::object();
        for (const auto& [key, value] : s.filters->items())
            for (const char* name : FILTER_KEYS)
                if (key == name) kept[key] = is_truthy(value);
        db.set_setting("filters", kept);
    }
    if (s.size_unit) {
        if (*s.size_unit != "arcmin" && *s.size_unit != "arcsec" && *s.size_unit != "deg")
            throw HttpError(400, "size_unit must be arcmin, arcsec or deg");
        db.set_setting("size_unit", *s.size_unit);
    }
    if (s.active_rig_id)
        db.set_setting("active_rig_id", *s.active_rig_id == 0 ? Json() : Json(*s.active_rig_id));
    if (s.favorites) {
        Json texts = Json::array();
        for (const auto& item : *s.favorites) texts.push_back(favorite_text(item));
        db.set_setting("favorites", texts);
    }
    if (s.wizard_done) db.set_setting("wizard_done", *s.wizard_done);
    if (s.image_dir) db.set_setting("image_dir", unicode_trim(*s.image_dir));
    if (s.edge_space) db.set_setting("edge_space", clamp(*s.edge_space, 0, 1000));
    if (s.adv_mode) db.set_setting("adv_mode", *s.adv_mode);
    if (s.bortle) db.set_setting("bortle", clamp(*s.bortle, 1, 9));
    if (s.timezone) db.set_setting("timezone", cut_chars(unicode_trim(*s.timezone), 64));
    if (s.theme) db.set_setting("theme", cut_chars(unicode_trim(*s.theme), 32));
    if (s.weather_auto) db.set_setting("weather_auto", *s.weather_auto);
}

struct SiteIn {
    std::string name;
    double lat = 0;
    double lon = 0;
    long long elev = 0;
};

SiteIn read_site(Checker& check, const Json& b) {
    SiteIn s;
    auto name = check.text(b, "name", true);
    auto lat = check.number(b, "lat", true);
    auto lon = check.number(b, "lon", true);
    auto elev = check.whole_saturated(b, "elev");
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

void _check_site(const SiteIn& s) {
    check_range(s.lat, "Latitude", -90, 90);
    check_range(s.lon, "Longitude", -180, 180);
    check_range(static_cast<double>(s.elev), "Elevation", -500, 9000);
}

Json api_add_site(Database& db, const httplib::Request& req, const std::string& body) {
    Checker check(req);
    const SiteIn s = read_site(check, check.body_object(body));
    _check_site(s);
    const long long id = db.add_site(s.name, s.lat, s.lon, s.elev);
    if (db.setting("active_site_id").is_null()) db.set_setting("active_site_id", id);
    return Json{{"id", id}};
}

Json api_update_site(Database& db, const httplib::Request& req, const std::string& body) {
    Checker check(req);
    const auto sid = check.path_int(1, "sid");
    const SiteIn s = read_site(check, check.body_object(body));
    _check_site(s);
    db.update_site(*sid, s.name, s.lat, s.lon, s.elev);
    return ok_reply();
}

Json api_add_rig(Database& db, const httplib::Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    auto name = check.text(b, "name", true);
    auto focal = check.number(b, "focal_mm", true);
    auto sensor_w = check.number(b, "sensor_w", true);
    auto sensor_h = check.number(b, "sensor_h", true);
    check.check();
    for (double v : {*focal, *sensor_w, *sensor_h})
        if (!std::isfinite(v) || v <= 0)
            throw HttpError(400, "Focal length and sensor size must be positive");
    const double fov_w = fov_arcmin(*focal, *sensor_w);
    const double fov_h = fov_arcmin(*focal, *sensor_h);
    const long long id =
        db.add_rig(unicode_trim(*name), *focal, *sensor_w, *sensor_h, fov_w, fov_h);
    if (db.setting("active_rig_id").is_null()) db.set_setting("active_rig_id", id);
    return Json{{"id", id}, {"fov_w", fov_w}, {"fov_h", fov_h}};
}

long long path_id(const httplib::Request& req, const std::string& name) {
    Checker check(req);
    const auto id = check.path_int(1, name);
    check.check();
    return *id;
}

}  // namespace

void register_state_routes(Router& router, Database& db) {
    Database* d = &db;
    router.get("/api/state", [d](const httplib::Request&) {
        // One read transaction for all the reads: the database file is locked and checked for
        // changes once instead of once per statement, and the document is one consistent view.
        Database::Transaction reading(*d);
        Json doc = state_document(*d);
        reading.commit();
        return doc;
    });
    router.post("/api/settings", [d](const httplib::Request& req, const std::string& body) {
        Checker check(req);
        const SettingsIn s = read_settings(check, check.body_object(body));
        check.check();
        check_archive_folder(s);
        apply_settings(*d, s);
        return ok_reply();
    });
    router.get("/api/sites", [d](const httplib::Request&) { return d->sites(); });
    router.post("/api/sites", [d](const httplib::Request& req, const std::string& body) {
        return api_add_site(*d, req, body);
    });
    router.put("/api/sites/([^/]+)", [d](const httplib::Request& req, const std::string& body) {
        return api_update_site(*d, req, body);
    });
    router.del("/api/sites/([^/]+)", [d](const httplib::Request& req, const std::string&) {
        d->delete_site(path_id(req, "sid"));
        return ok_reply();
    });
    router.post("/api/rigs", [d](const httplib::Request& req, const std::string& body) {
        return api_add_rig(*d, req, body);
    });
    router.del("/api/rigs/([^/]+)", [d](const httplib::Request& req, const std::string&) {
        d->delete_rig(path_id(req, "rid"));
        return ok_reply();
    });
}

}  // namespace gw
