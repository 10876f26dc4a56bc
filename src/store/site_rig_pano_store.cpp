/*
 * Reads and writes sites, rigs and panoramas in the Database. Rows become records through
 * SetupRow, which throws on a text or id column of an unexpected type. Number columns pass through
 * as the Json SQLite gave back. Deletes keep the related settings in step. Removing the active
 * site moves active_site_id to the lowest remaining id, removing the active rig clears
 * active_rig_id, and removing a panorama clears any site's pano_id. Each write runs inside a
 * Transaction that is committed at the end.
 */
#include <array>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "store/database.h"

namespace gw {
namespace {

// A stored pointer setting names this id when it is a number of the same value.
bool names_id(const Json& value, long long id) {
    // An integer must match exactly, and a float matches by value, so 3.0 names id 3; text such as
    // "3" never matches.
    if (value.is_number_integer()) return value.get<long long>() == id;
    if (value.is_number_float()) return value.get<double>() == static_cast<double>(id);
    return false;
}

// These columns hold dumped JSON text on write and are parsed back by SetupRow::document on read.
constexpr std::array<std::string_view, 3> JSON_COLUMNS{"strokes", "profile", "profile_top"};

// update_panorama writes only these names into its SQL text and silently skips any other key.
constexpr std::array<std::string_view, 11> PANORAMA_FIELDS{
    "fov",     "file",      "name",       "active",     "alt_top",    "profile",
    "strokes", "az_offset", "alt_bottom", "paint_mode", "profile_top"};

bool is_json_column(std::string_view name) {
    for (auto c : JSON_COLUMNS)
        if (c == name) return true;
    return false;
}

// One row of a setup table as query() gives it. A TEXT column reads back as text whatever it
// was given and an id is a whole number, so a value of another type there was put in by some
// other program: it fails the read instead of reaching a reply in another form.
struct SetupRow {
    // Held by reference, so a SetupRow must not outlive the row it reads; table serves only the
    // error text.
    const Json& row;
    const char* table;

    [[noreturn]] void odd(const char* column) const {
        throw std::runtime_error(std::string("unexpected value in ") + table + "." + column);
    }
    // at() throws when the row lacks the column, so a missing column also fails the read.
    const Json& cell(const char* column) const { return row.at(column); }
    std::string text(const char* column) const {
        const Json& v = cell(column);
        if (!v.is_string()) odd(column);
        return v.get<std::string>();
    }
    std::optional<std::string> text_or_null(const char* column) const {
        if (cell(column).is_null()) return std::nullopt;
        return text(column);
    }
    // Only a JSON integer passes; a real such as 3.0 in an id column throws.
    long long whole(const char* column) const {
        const Json& v = cell(column);
        if (!v.is_number_integer()) odd(column);
        return v.get<long long>();
    }
    // Integers are accepted and widened to double.
    std::optional<double> real_or_null(const char* column) const {
        const Json& v = cell(column);
        if (v.is_null()) return std::nullopt;
        if (!v.is_number()) odd(column);
        return v.get<double>();
    }
    // A JSON document kept as its one-line text.
    Json document(const char* column) const {
        const Json& v = cell(column);
        // Text is parsed with exceptions on, so malformed stored text throws; null or a number
        // passes through unchanged.
        return v.is_string() ? Json::parse(v.get_ref<const std::string&>()) : v;
    }
};

Site site_of(const Json& row) {
    const SetupRow r{row, "sites"};
    return Site{r.whole("id"),
                r.text("name"),
                r.cell("lat"),
                r.cell("lon"),
                r.cell("elev"),
                r.text_or_null("timezone"),
                r.text_or_null("pano_id")};
}

Rig rig_of(const Json& row) {
    const SetupRow r{row, "rigs"};
    return Rig{r.whole("id"),      r.text("name"),  r.cell("focal_mm"), r.cell("sensor_w"),
               r.cell("sensor_h"), r.cell("fov_w"), r.cell("fov_h"),    r.real_or_null("pixel_um")};
}

// The braces follow Panorama's member order, so a change to the struct must be mirrored here.
Panorama panorama_of(const Json& row) {
    const SetupRow r{row, "panoramas"};
    return Panorama{r.text("id"),          r.text("name"),        r.text("file"),
                    r.cell("az_offset"),   r.cell("alt_bottom"),  r.cell("alt_top"),
                    r.document("strokes"), r.document("profile"), r.document("profile_top"),
                    r.whole("active"),     r.text("paint_mode"),  r.cell("fov")};
}

}  // namespace

std::vector<Site> Database::sites() {
    std::vector<Site> out;
    for (const auto& row : query("SELECT * FROM sites ORDER BY id")) out.push_back(site_of(row));
    return out;
}

long long Database::add_site(const std::string& name, double lat, double lon, long long elev,
                             const Json& timezone, const Json& pano_id) {
    // The new id is read before commit, inside the same transaction as its insert.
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
    // Example: with sites 2, 5 and 7, deleting active site 2 points the setting at 5. If no site
    // remains, MIN gives null and the setting becomes null.
    if (names_id(setting("active_site_id"), sid))
        set_setting("active_site_id", query_one("SELECT MIN(id) AS id FROM sites")["id"]);
    tx.commit();
}

std::vector<Rig> Database::rigs() {
    std::vector<Rig> out;
    for (const auto& row : query("SELECT * FROM rigs ORDER BY id")) out.push_back(rig_of(row));
    return out;
}

long long Database::add_rig(const std::string& name, double focal_mm, double sensor_w,
                            double sensor_h, double fov_w, double fov_h,
                            std::optional<double> pixel_um) {
    Transaction tx(*this);
    execute(
        "INSERT INTO rigs (name, focal_mm, sensor_w, sensor_h, fov_w, fov_h, pixel_um) VALUES (?, "
        "?, ?, ?, ?, ?, ?)",
        {name, focal_mm, sensor_w, sensor_h, fov_w, fov_h, pixel_um ? Json(*pixel_um) : Json()});
    const long long id = last_insert_id();
    tx.commit();
    return id;
}

void Database::delete_rig(long long rid) {
    Transaction tx(*this);
    execute("DELETE FROM rigs WHERE id = ?", {rid});
    // The active rig is cleared rather than moved to another rig.
    if (names_id(setting("active_rig_id"), rid)) set_setting("active_rig_id", nullptr);
    tx.commit();
}

std::vector<Panorama> Database::panoramas() {
    std::vector<Panorama> out;
    // Newest rows come first, so this order decides which panorama active_panorama returns when
    // several are marked active.
    for (const auto& row : query("SELECT * FROM panoramas ORDER BY rowid DESC"))
        out.push_back(panorama_of(row));
    return out;
}

std::optional<Panorama> Database::active_panorama() {
    // All panoramas are read, and the first with active set wins.
    for (auto& p : panoramas())
        if (p.active != 0) return std::move(p);
    return std::nullopt;
}

std::optional<Panorama> Database::get_panorama(const std::string& pid) {
    const Json row = query_one("SELECT * FROM panoramas WHERE id = ?", {pid});
    if (row.is_null()) return std::nullopt;
    return panorama_of(row);
}

std::string Database::add_panorama(const std::string& pid, const std::string& name,
                                   const std::string& filename) {
    Transaction tx(*this);
    // Only id, name and file are written here; the other columns are left to the table.
    execute("INSERT INTO panoramas (id, name, file) VALUES (?, ?, ?)", {pid, name, filename});
    tx.commit();
    return pid;
}

void Database::update_panorama(const std::string& pid, const Json& fields) {
    // A non-object, or an object with no accepted key, changes nothing and opens no transaction.
    if (!fields.is_object()) return;
    std::string assignments;
    Params params;
    // Assignments and params grow together, so each ? lines up with its value. Example: {"name":
    // "x", "active": true, "strokes": []} gives "name = ?, active = ?, strokes = ?" with "x", 1
    // and the dumped text.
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
    // The id goes last to match the trailing WHERE id = ?.
    params.emplace_back(pid);
    Transaction tx(*this);
    execute("UPDATE panoramas SET " + assignments + " WHERE id = ?", params);
    tx.commit();
}

void Database::delete_panorama(const std::string& pid) {
    Transaction tx(*this);
    // The row delete and the clearing of site pointers share one transaction, so both happen or
    // neither does.
    execute("DELETE FROM panoramas WHERE id = ?", {pid});
    // A site whose horizon this was sees a flat one from now on.
    execute("UPDATE sites SET pano_id = NULL WHERE pano_id = ?", {pid});
    tx.commit();
}

}  // namespace gw
