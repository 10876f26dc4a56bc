#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common/pano_picture.h"
#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "store/bundle_entry.h"
#include "store/database.h"
#include "store/image_stage.h"
#include "store/rig_presets.h"
#include "store/text_form.h"

namespace gw {
namespace {

// An SQL name in double quotes.
std::string quoted_name(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') out += c;
    }
    return out + "\"";
}

// A site of an older bundle has no own horizon member: it keeps the one that was in use for all
// sites then (`legacy_pano`).
void insert_site(Database& db, const Json& s, const Json& legacy_pano) {
    entry_object(s);
    db.execute(
        "INSERT INTO sites (id, name, lat, lon, elev, timezone, pano_id) VALUES (?, ?, ?, ?, ?, ?, "
        "?)",
        {entry_value(s, "id", nullptr), entry_value(s, "name", nullptr),
         entry_value(s, "lat", nullptr), entry_value(s, "lon", nullptr), entry_value(s, "elev", 0),
         entry_value(s, "timezone", nullptr), entry_value(s, "pano_id", legacy_pano)});
}

// A rig of an older bundle has no pixel size; one that is no sensible size counts as unknown.
void insert_rig(Database& db, const Json& r) {
    entry_object(r);
    const Json pixel_um = entry_value(r, "pixel_um", nullptr);
    db.execute(
        "INSERT INTO rigs (id, name, focal_mm, sensor_w, sensor_h, fov_w, fov_h, pixel_um) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {entry_value(r, "id", nullptr), entry_value(r, "name", nullptr),
         entry_value(r, "focal_mm", nullptr), entry_value(r, "sensor_w", nullptr),
         entry_value(r, "sensor_h", nullptr), entry_value(r, "fov_w", nullptr),
         entry_value(r, "fov_h", nullptr), pixel_size_ok(pixel_um) ? pixel_um : Json()});
}

// False when the entry is dropped for an unsafe id or file, or a file that is no picture.
bool insert_panorama(Database& db, const Json& p) {
    entry_object(p);
    const auto file = safe_rel(entry_text(p, "file"));
    const auto id = safe_token(entry_text(p, "id"));
    if (!file || !id || !pano_picture_type(*file)) return false;
    const auto stored = [&](const char* key) {
        return dump_stored(entry_value(p, key, Json::array()));
    };
    db.execute(
        "INSERT INTO panoramas (id, name, file, az_offset, alt_bottom, alt_top, strokes, profile,"
        " profile_top, active, paint_mode, fov) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {*id, entry_value(p, "name", nullptr), *file, entry_value(p, "az_offset", 0),
         entry_value(p, "alt_bottom", 0), entry_value(p, "alt_top", 45), stored("strokes"),
         stored("profile"), stored("profile_top"), is_truthy(entry_value(p, "active", 0)) ? 1 : 0,
         entry_value(p, "paint_mode", "obstacle"), entry_value(p, "fov", 360)});
    return true;
}

// The scratch file of the staged images, attached to the connection (outside any transaction)
// for as long as the replacement needs it.
constexpr const char* STAGE_SCHEMA = "gw_stage";

struct AttachedStage {
    Database& db;
    AttachedStage(Database& db_, const std::filesystem::path& file) : db(db_) {
        db.execute(std::string("ATTACH DATABASE ? AS ") + STAGE_SCHEMA, {utf8_of(file)});
    }
    ~AttachedStage() {
        try {
            db.execute(std::string("DETACH DATABASE ") + STAGE_SCHEMA);
        } catch (const std::exception&) {
            // Attached to nothing that matters: the file goes with the stage.
        }
    }
    AttachedStage(const AttachedStage&) = delete;
    AttachedStage& operator=(const AttachedStage&) = delete;
};

// In the entries' order, replacing a row of the same id, so ids and fresh ids come out as if each
// entry were inserted in turn. The table's indexes are built afresh after the copy: one sort is
// far quicker than placing a million rows one by one.
void copy_staged_images(Database& db) {
    const Json indexes = db.query(
        "SELECT name, sql FROM main.sqlite_master WHERE type = 'index' AND tbl_name = 'images' "
        "AND sql IS NOT NULL");
    for (const auto& index : indexes)
        db.execute("DROP INDEX main." + quoted_name(index["name"].get<std::string>()));
    db.execute(std::string("INSERT OR REPLACE INTO main.images (") + ImageStage::COLUMNS +
               ") SELECT " + ImageStage::COLUMNS + " FROM " + STAGE_SCHEMA + "." +
               ImageStage::TABLE + " ORDER BY seq");
    for (const auto& index : indexes) db.execute(index["sql"].get<std::string>());
}

void insert_observation(Database& db, const Json& o) {
    entry_object(o);
    const Json notes = entry_value(o, "notes", nullptr);
    db.execute(
        "INSERT OR REPLACE INTO observations (id, object_id, date_obs, notes, created_at)"
        " VALUES (?, ?, ?, ?, ?)",
        {entry_value(o, "id", nullptr), entry_value(o, "object_id", nullptr),
         entry_value(o, "date_obs", nullptr), is_truthy(notes) ? notes : Json(""),
         entry_value(o, "created_at", "")});
}

// A text member that may be missing or null: empty text then.
Json text_or_empty(const Json& entry, const char* key) {
    const Json value = entry_value(entry, key, "");
    return value.is_null() ? Json("") : value;
}

// The list keeps its id (a fresh one when it has none); its entries take the order of the bundle.
void insert_target_list(Database& db, const Json& l) {
    entry_object(l);
    db.execute("INSERT INTO target_lists (id, name, created_at) VALUES (?, ?, ?)",
               {entry_value(l, "id", nullptr), entry_value(l, "name", nullptr),
                text_or_empty(l, "created_at")});
    const long long list_id = db.last_insert_id();
    const Json entries = entry_value(l, "entries", Json::array());
    long long position = 0;
    for (const auto& e : entries.is_null() ? Json::array() : entries) {
        entry_object(e);
        db.execute(
            "INSERT INTO target_list_entries (list_id, object_id, note, position, added_at)"
            " VALUES (?, ?, ?, ?, ?)",
            {list_id, entry_value(e, "object_id", nullptr), text_or_empty(e, "note"), position++,
             text_or_empty(e, "added_at")});
    }
}

// A goal entry that is not one (no object, hours that are no sane number) is passed over.
void insert_goal(Database& db, const Json& g) {
    if (!g.is_object()) return;
    const Json id = g.value("object_id", Json());
    const Json filter = g.value("filter", Json("?"));
    const Json hours = g.value("hours", Json());
    if (!id.is_string() || id.get_ref<const std::string&>().empty() || !filter.is_string() ||
        !hours.is_number())
        return;
    const double h = hours.get<double>();
    if (!(h > 0.0 && h <= 10000.0)) return;
    db.execute("INSERT OR REPLACE INTO goals (object_id, filter, hours) VALUES (?, ?, ?)",
               {id, filter, h});
}

}  // namespace

Database::BundleDrops Database::import_bundle(const Json& settings, const Json& sites,
                                              const Json& rigs, const Json& panoramas,
                                              const Json& customs, const Json& images,
                                              const Json& observations, bool replace_images,
                                              const Json& target_lists, const Json& goals,
                                              const Json& rejected) {
    // A null stands for an absent part.
    const Json none = Json::array();
    const Json& customs_in = customs.is_null() ? none : customs;
    const Json& images_in = images.is_null() ? none : images;
    const Json& observations_in = observations.is_null() ? none : observations;
    if (!settings.is_object() || !sites.is_array() || !rigs.is_array() || !panoramas.is_array() ||
        !customs_in.is_array() || !images_in.is_array() || !observations_in.is_array() ||
        !(target_lists.is_null() || target_lists.is_array()) ||
        !(goals.is_null() || goals.is_array()) || !(rejected.is_null() || rejected.is_array()))
        throw MalformedBundle();

    // The image entries, the bulk of a large setup, are checked and staged first without the
    // lock, so that other requests go on meanwhile; the replacement then holds it only while
    // the rows are copied over in one statement.
    BundleDrops drops;
    std::optional<ImageStage> stage;
    if (replace_images) {
        stage.emplace(path());
        drops.images = stage->stage(images_in);
    }
    std::lock_guard hold(lock_);
    std::optional<AttachedStage> attached;
    if (stage) attached.emplace(*this, stage->path());
    Transaction tx(*this);
    for (const char* table : {"sites", "rigs", "panoramas", "settings", "custom_objects"})
        execute(std::string("DELETE FROM ") + table);
    customs_changed();
    if (replace_images) {
        // Restored records may name other bytes under the same id: their digests are made anew.
        execute("DELETE FROM images");
        execute("DELETE FROM image_facts");
        execute("DELETE FROM image_quality");
    }
    for (const auto& r : rigs) insert_rig(*this, r);
    for (const auto& p : panoramas)
        if (!insert_panorama(*this, p)) ++drops.panoramas;
    const auto active = active_panorama();
    const Json legacy_pano = active ? Json(active->id) : Json();
    for (const auto& s : sites) insert_site(*this, s, legacy_pano);
    for (const auto& c : customs_in) add_custom(entry_object(c));
    if (replace_images) copy_staged_images(*this);
    for (const auto& o : observations_in) insert_observation(*this, o);
    if (target_lists.is_array()) {
        execute("DELETE FROM target_list_entries");
        execute("DELETE FROM target_lists");
        for (const auto& l : target_lists) insert_target_list(*this, l);
    }
    if (goals.is_array()) {
        execute("DELETE FROM goals");
        for (const auto& g : goals) insert_goal(*this, g);
    }
    if (replace_images && rejected.is_array())
        for (const auto& id : rejected)
            if (id.is_number_integer())
                execute(
                    "INSERT INTO image_facts (image_id, rejected) SELECT id, 1 FROM images"
                    " WHERE id = ? ON CONFLICT(image_id) DO UPDATE SET rejected = 1",
                    {id});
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
