#include <array>
#include <mutex>
#include <string_view>

#include "store/database.h"

namespace gw {
namespace {

// A stored pointer setting names this id when it is a number of the same value.
bool names_id(const Json& value, long long id) {
    if (value.is_number_integer()) return value.get<long long>() == id;
    if (value.is_number_float()) return value.get<double>() == static_cast<double>(id);
    return false;
}

constexpr std::array<std::string_view, 3> JSON_COLUMNS{"strokes", "profile", "profile_top"};

constexpr std::array<std::string_view, 11> PANORAMA_FIELDS{
    "fov",     "file",      "name",       "active",     "alt_top",    "profile",
    "strokes", "az_offset", "alt_bottom", "paint_mode", "profile_top"};

bool is_json_column(std::string_view name) {
    for (auto c : JSON_COLUMNS)
        if (c == name) return true;
    return false;
}

Json decode_panorama(Json rec) {
    for (auto column : JSON_COLUMNS) {
        const std::string key(column);
        if (rec.contains(key) && rec[key].is_string())
            rec[key] = Json::parse(rec[key].get<std::string>());
    }
    return rec;
}

}  // namespace

Json Database::sites() {
    return query("SELECT * FROM sites ORDER BY id");
}

long long Database::add_site(const std::string& name, double lat, double lon, long long elev,
                             const Json& timezone, const Json& pano_id) {
    Transaction tx(*this);
    execute("INSERT INTO sites (name, lat, lon, elev, timezone, pano_id) VALUES (?, ?, ?, ?, ?, ?)",
            {name, lat, lon, elev, timezone, pano_id});
    const long long id = last_insert_id();
    tx.commit();
    return id;
}

void Database::update_site(long long sid, const std::string& name, double lat, double lon,
                           long long elev, const Json& timezone, const Json& pano_id) {
    Transaction tx(*this);
    execute(
        "UPDATE sites SET name = ?, lat = ?, lon = ?, elev = ?, timezone = ?, pano_id = ? WHERE id "
        "= ?",
        {name, lat, lon, elev, timezone, pano_id, sid});
    tx.commit();
}

void Database::delete_site(long long sid) {
    Transaction tx(*this);
    execute("DELETE FROM sites WHERE id = ?", {sid});
    if (names_id(setting("active_site_id"), sid))
        set_setting("active_site_id", query_one("SELECT MIN(id) AS id FROM sites")["id"]);
    tx.commit();
}

Json Database::rigs() {
    return query("SELECT * FROM rigs ORDER BY id");
}

long long Database::add_rig(const std::string& name, double focal_mm, double sensor_w,
                            double sensor_h, double fov_w, double fov_h, const Json& pixel_um) {
    Transaction tx(*this);
    execute(
        "INSERT INTO rigs (name, focal_mm, sensor_w, sensor_h, fov_w, fov_h, pixel_um) VALUES (?, "
        "?, ?, ?, ?, ?, ?)",
        {name, focal_mm, sensor_w, sensor_h, fov_w, fov_h, pixel_um});
    const long long id = last_insert_id();
    tx.commit();
    return id;
}

void Database::delete_rig(long long rid) {
    Transaction tx(*this);
    execute("DELETE FROM rigs WHERE id = ?", {rid});
    if (names_id(setting("active_rig_id"), rid)) set_setting("active_rig_id", nullptr);
    tx.commit();
}

Json Database::panoramas() {
    Json out = query("SELECT * FROM panoramas ORDER BY rowid DESC");
    for (auto& rec : out) rec = decode_panorama(std::move(rec));
    return out;
}

std::optional<Json> Database::active_panorama() {
    for (auto& rec : panoramas())
        if (is_truthy(rec["active"])) return std::move(rec);
    return std::nullopt;
}

std::optional<Json> Database::get_panorama(const std::string& pid) {
    Json rec = query_one("SELECT * FROM panoramas WHERE id = ?", {pid});
    if (rec.is_null()) return std::nullopt;
    return decode_panorama(std::move(rec));
}

std::string Database::add_panorama(const std::string& pid, const std::string& name,
                                   const std::string& filename) {
    Transaction tx(*this);
    execute("INSERT INTO panoramas (id, name, file) VALUES (?, ?, ?)", {pid, name, filename});
    tx.commit();
    return pid;
}

void Database::update_panorama(const std::string& pid, const Json& fields) {
    if (!fields.is_object()) return;
    std::string assignments;
    Params params;
    for (const auto& [name, value] : fields.items()) {
        bool accepted = false;
        for (auto f : PANORAMA_FIELDS) accepted = accepted || f == name;
        if (!accepted) continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += name + " = ?";
        if (is_json_column(name))
            params.emplace_back(dump_stored(value));
        else if (name == "active")
            params.emplace_back(is_truthy(value) ? 1 : 0);
        else
            params.push_back(value);
    }
    if (params.empty()) return;
    params.emplace_back(pid);
    Transaction tx(*this);
    execute("UPDATE panoramas SET " + assignments + " WHERE id = ?", params);
    tx.commit();
}

void Database::delete_panorama(const std::string& pid) {
    Transaction tx(*this);
    execute("DELETE FROM panoramas WHERE id = ?", {pid});
    // A site whose horizon this was sees a flat one from now on.
    execute("UPDATE sites SET pano_id = NULL WHERE pano_id = ?", {pid});
    tx.commit();
}

}  // namespace gw
