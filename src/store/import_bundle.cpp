#include <string>

#include "common/exposure.h"
#include "common/pano_picture.h"
#include "common/safe_paths.h"
#include "store/database.h"
#include "store/text_form.h"

namespace gw {
namespace {

// The member's value, or `fallback` when the member is missing (a null stays null).
Json value_or(const Json& entry, const char* key, const Json& fallback) {
    const auto it = entry.find(key);
    return it != entry.end() ? *it : fallback;
}

const Json& require_object(const Json& entry) {
    if (!entry.is_object()) throw std::runtime_error("setup bundle entry is not an object");
    return entry;
}

// An id or file name: a number counts in its text form.
std::optional<std::string> text_of(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end()) return std::nullopt;
    return name_text(*it);
}

// A site of an older bundle has no own horizon member: it keeps the one that was in use for all
// sites then (`legacy_pano`).
void insert_site(Database& db, const Json& s, const Json& legacy_pano) {
    require_object(s);
    db.execute(
        "INSERT INTO sites (id, name, lat, lon, elev, timezone, pano_id) VALUES (?, ?, ?, ?, ?, ?, "
        "?)",
        {value_or(s, "id", nullptr), value_or(s, "name", nullptr), value_or(s, "lat", nullptr),
         value_or(s, "lon", nullptr), value_or(s, "elev", 0), value_or(s, "timezone", nullptr),
         value_or(s, "pano_id", legacy_pano)});
}

void insert_rig(Database& db, const Json& r) {
    require_object(r);
    db.execute(
        "INSERT INTO rigs (id, name, focal_mm, sensor_w, sensor_h, fov_w, fov_h) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {value_or(r, "id", nullptr), value_or(r, "name", nullptr), value_or(r, "focal_mm", nullptr),
         value_or(r, "sensor_w", nullptr), value_or(r, "sensor_h", nullptr),
         value_or(r, "fov_w", nullptr), value_or(r, "fov_h", nullptr)});
}

// False when the entry is dropped for an unsafe id or file, or a file that is no picture.
bool insert_panorama(Database& db, const Json& p) {
    require_object(p);
    const auto file = safe_rel(text_of(p, "file"));
    const auto id = safe_token(text_of(p, "id"));
    if (!file || !id || !pano_picture_type(*file)) return false;
    const auto stored = [&](const char* key) {
        return dump_stored(value_or(p, key, Json::array()));
    };
    db.execute(
        "INSERT INTO panoramas (id, name, file, az_offset, alt_bottom, alt_top, strokes, profile,"
        " profile_top, active, paint_mode, fov) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {*id, value_or(p, "name", nullptr), *file, value_or(p, "az_offset", 0),
         value_or(p, "alt_bottom", 0), value_or(p, "alt_top", 45), stored("strokes"),
         stored("profile"), stored("profile_top"), is_truthy(value_or(p, "active", 0)) ? 1 : 0,
         value_or(p, "paint_mode", "obstacle"), value_or(p, "fov", 360)});
    return true;
}

bool insert_image(Database& db, const Json& im) {
    require_object(im);
    const auto file = safe_rel(text_of(im, "file"));
    if (!file) return false;
    db.execute(
        "INSERT OR REPLACE INTO images (id, file, orig_name, object_id, object_name, otype,"
        " ra_hours, dec_deg, exposure, date_obs, filter, telescope, imagetyp, ingested_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {value_or(im, "id", nullptr), *file, value_or(im, "orig_name", ""),
         value_or(im, "object_id", nullptr), value_or(im, "object_name", ""),
         value_or(im, "otype", nullptr), value_or(im, "ra_hours", nullptr),
         value_or(im, "dec_deg", nullptr), sane_exposure(value_or(im, "exposure", nullptr)),
         value_or(im, "date_obs", nullptr), value_or(im, "filter", nullptr),
         value_or(im, "telescope", nullptr), value_or(im, "imagetyp", nullptr),
         value_or(im, "ingested_at", "")});
    return true;
}

void insert_observation(Database& db, const Json& o) {
    require_object(o);
    const Json notes = value_or(o, "notes", nullptr);
    db.execute(
        "INSERT OR REPLACE INTO observations (id, object_id, date_obs, notes, created_at)"
        " VALUES (?, ?, ?, ?, ?)",
        {value_or(o, "id", nullptr), value_or(o, "object_id", nullptr),
         value_or(o, "date_obs", nullptr), is_truthy(notes) ? notes : Json(""),
         value_or(o, "created_at", "")});
}

}  // namespace

Database::BundleDrops Database::import_bundle(const Json& settings, const Json& sites,
                                              const Json& rigs, const Json& panoramas,
                                              const Json& customs, const Json& images,
                                              const Json& observations, bool replace_images) {
    // A null stands for an absent part.
    const Json none = Json::array();
    const Json& customs_in = customs.is_null() ? none : customs;
    const Json& images_in = images.is_null() ? none : images;
    const Json& observations_in = observations.is_null() ? none : observations;
    if (!settings.is_object() || !sites.is_array() || !rigs.is_array() || !panoramas.is_array() ||
        !customs_in.is_array() || !images_in.is_array() || !observations_in.is_array())
        throw MalformedBundle();

    BundleDrops drops;
    Transaction tx(*this);
    for (const char* table : {"sites", "rigs", "panoramas", "settings", "custom_objects"})
        execute(std::string("DELETE FROM ") + table);
    if (replace_images) execute("DELETE FROM images");
    for (const auto& r : rigs) insert_rig(*this, r);
    for (const auto& p : panoramas)
        if (!insert_panorama(*this, p)) ++drops.panoramas;
    const auto active = active_panorama();
    const Json legacy_pano = active ? active->at("id") : Json();
    for (const auto& s : sites) insert_site(*this, s, legacy_pano);
    for (const auto& c : customs_in) add_custom(require_object(c));
    if (replace_images)
        for (const auto& im : images_in)
            if (!insert_image(*this, im)) ++drops.images;
    for (const auto& o : observations_in) insert_observation(*this, o);
    for (const auto& [key, value] : settings.items())
        execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)",
                {key, dump_stored(value)});
    tx.commit();
    return drops;
}

Json Database::bundle_images() {
    return query("SELECT * FROM images ORDER BY id");
}

}  // namespace gw
