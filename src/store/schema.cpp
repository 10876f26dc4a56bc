#include <iterator>
#include <string>

#include "store/database.h"

namespace gw {
namespace {

// Column lists as a new database has them; columns added later by a migration are left out here.
constexpr const char* TABLES[] = {
    "CREATE TABLE IF NOT EXISTS objects ("
    "id TEXT PRIMARY KEY, primary_name TEXT, messier TEXT, ngcic TEXT, other TEXT, otype TEXT,"
    " ra_hours REAL, dec_deg REAL, vmag REAL, size_am TEXT, constellation TEXT, distance TEXT,"
    " wiki TEXT, blurb TEXT, search TEXT)",

    "CREATE TABLE IF NOT EXISTS advanced_objects ("
    "id TEXT PRIMARY KEY, primary_name TEXT, messier TEXT, ngcic TEXT, other TEXT, otype TEXT,"
    " ra_hours REAL, dec_deg REAL, vmag REAL, size_am TEXT, constellation TEXT, distance TEXT,"
    " wiki TEXT, blurb TEXT, search TEXT, popularity INTEGER DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS custom_objects ("
    "id TEXT PRIMARY KEY, primary_name TEXT NOT NULL, otype TEXT NOT NULL DEFAULT 'galaxy',"
    " ra_hours REAL NOT NULL, dec_deg REAL NOT NULL, vmag REAL, size_am TEXT DEFAULT '',"
    " constellation TEXT DEFAULT '', blurb TEXT DEFAULT '', search TEXT)",

    "CREATE TABLE IF NOT EXISTS sites ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, lat REAL NOT NULL, lon REAL NOT "
    "NULL,"
    " elev INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS rigs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, focal_mm REAL NOT NULL,"
    " sensor_w REAL NOT NULL, sensor_h REAL NOT NULL, fov_w REAL NOT NULL, fov_h REAL NOT NULL)",

    "CREATE TABLE IF NOT EXISTS panoramas ("
    "id TEXT PRIMARY KEY, name TEXT NOT NULL, file TEXT NOT NULL,"
    " az_offset REAL NOT NULL DEFAULT 0, alt_bottom REAL NOT NULL DEFAULT 0,"
    " alt_top REAL NOT NULL DEFAULT 60, strokes TEXT NOT NULL DEFAULT '[]',"
    " profile TEXT NOT NULL DEFAULT '[]', profile_top TEXT NOT NULL DEFAULT '[]',"
    " active INTEGER NOT NULL DEFAULT 1, paint_mode TEXT NOT NULL DEFAULT 'obstacle')",

    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)",

    "CREATE TABLE IF NOT EXISTS images ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, file TEXT NOT NULL, orig_name TEXT NOT NULL,"
    " object_id TEXT, object_name TEXT NOT NULL, otype TEXT, ra_hours REAL, dec_deg REAL,"
    " exposure REAL, date_obs TEXT, filter TEXT, telescope TEXT, imagetyp TEXT,"
    " ingested_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS observations ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, object_id TEXT NOT NULL, date_obs TEXT,"
    " notes TEXT DEFAULT '', created_at TEXT NOT NULL)",

    "CREATE TABLE IF NOT EXISTS import_batches ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, created_at TEXT NOT NULL, object_id TEXT,"
    " object_name TEXT NOT NULL, slug TEXT NOT NULL, session TEXT NOT NULL, frame TEXT NOT NULL,"
    " n_files INTEGER NOT NULL, total_exposure REAL NOT NULL DEFAULT 0, first_obs TEXT,"
    " image_dir TEXT NOT NULL, run_id TEXT)",

    // Facts about a record's file beside the record: its length and digest, null until hashed,
    // and what its header says of how it was taken (header_read 0 until read).
    "CREATE TABLE IF NOT EXISTS image_facts ("
    "image_id INTEGER PRIMARY KEY, file_size INTEGER, hash TEXT,"
    " header_read INTEGER NOT NULL DEFAULT 0, gain REAL, offset REAL, ccd_temp REAL,"
    " set_temp REAL, xbin INTEGER, ybin INTEGER, width INTEGER, height INTEGER, calib_type TEXT)",
};

// Column additions that bring a database of an earlier release to the current layout, numbered
// in the order they were introduced; a database records the last one it has in PRAGMA
// user_version. Releases before the numbering left user_version at 0 and may have any of them,
// so there each runs only where its column is missing.
struct Migration {
    int number;
    const char* table;
    const char* column;  // the column it adds; null for an index (created when missing)
    const char* sql;
};

constexpr Migration MIGRATIONS[] = {
    {1, "panoramas", "fov", "ALTER TABLE panoramas ADD COLUMN fov REAL NOT NULL DEFAULT 360"},
    {2, "images", "otype", "ALTER TABLE images ADD COLUMN otype TEXT"},
    {3, "images", "imagetyp", "ALTER TABLE images ADD COLUMN imagetyp TEXT"},
    {4, "panoramas", "paint_mode",
     "ALTER TABLE panoramas ADD COLUMN paint_mode TEXT NOT NULL DEFAULT 'obstacle'"},
    {5, "panoramas", "profile_top",
     "ALTER TABLE panoramas ADD COLUMN profile_top TEXT NOT NULL DEFAULT '[]'"},
    {6, "import_batches", "run_id", "ALTER TABLE import_batches ADD COLUMN run_id TEXT"},
    {7, "objects", "popularity", "ALTER TABLE objects ADD COLUMN popularity INTEGER DEFAULT 0"},
    {8, "advanced_objects", "popularity",
     "ALTER TABLE advanced_objects ADD COLUMN popularity INTEGER DEFAULT 0"},
    // Indexes for the ingest, which reads the records of one object to choose a frame's session.
    {9, "images", nullptr, "CREATE INDEX IF NOT EXISTS images_object_id ON images(object_id)"},
    {10, "images", nullptr, "CREATE INDEX IF NOT EXISTS images_object_name ON images(object_name)"},
    // Each site has its own time zone (null: the display zone) and horizon (null: flat).
    {11, "sites", "timezone", "ALTER TABLE sites ADD COLUMN timezone TEXT"},
    {12, "sites", "pano_id", "ALTER TABLE sites ADD COLUMN pano_id TEXT"},
    // Sites of an earlier release keep the horizon that was in use for all of them.
    {13, "sites", nullptr,
     "UPDATE sites SET pano_id = (SELECT id FROM panoramas WHERE active != 0 ORDER BY rowid DESC"
     " LIMIT 1)"},
    // Frames are looked up by their bytes' digest when one arrives again.
    {14, "image_facts", nullptr,
     "CREATE INDEX IF NOT EXISTS image_facts_hash ON image_facts(hash, file_size)"},
    // Named target lists and their entries; an entry names an object by id and stays when that
    // object is gone (a deleted own target, an id from another PC's catalogue).
    {15, "target_lists", nullptr,
     "CREATE TABLE IF NOT EXISTS target_lists (id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " name TEXT NOT NULL, created_at TEXT NOT NULL)"},
    {16, "target_list_entries", nullptr,
     "CREATE TABLE IF NOT EXISTS target_list_entries (list_id INTEGER NOT NULL,"
     " object_id TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL DEFAULT 0,"
     " added_at TEXT NOT NULL DEFAULT '', PRIMARY KEY (list_id, object_id))"},
    // A rejected frame stays listed and on disk but counts in no total; the run a frame came in
    // with lets a whole import be deleted.
    {17, "image_facts", "rejected",
     "ALTER TABLE image_facts ADD COLUMN rejected INTEGER NOT NULL DEFAULT 0"},
    {18, "image_facts", "run_id", "ALTER TABLE image_facts ADD COLUMN run_id TEXT"},
    // Deleted frames: one entry per delete, its records (and their side rows and import history)
    // kept as JSON text so that an undo brings back the same ids. `state` tells a restart what
    // was under way: moving (files going into the trash), done, restoring, emptying.
    {19, "trash_entries", nullptr,
     "CREATE TABLE IF NOT EXISTS trash_entries (id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " created_at TEXT NOT NULL, label TEXT NOT NULL, state TEXT NOT NULL,"
     " batches TEXT NOT NULL DEFAULT '[]')"},
    {20, "trash_frames", nullptr,
     "CREATE TABLE IF NOT EXISTS trash_frames (entry_id INTEGER NOT NULL,"
     " image_id INTEGER NOT NULL, file TEXT, record TEXT NOT NULL, facts TEXT,"
     " restore_to TEXT, PRIMARY KEY (entry_id, image_id))"},
    // Hours wanted per object and filter, counted over its light frames.
    {21, "goals", nullptr,
     "CREATE TABLE IF NOT EXISTS goals (object_id TEXT NOT NULL, filter TEXT NOT NULL,"
     " hours REAL NOT NULL, PRIMARY KEY (object_id, filter))"},
    // What the stars of each light frame measured; a row per record once it has been looked at.
    {22, "image_quality", nullptr,
     "CREATE TABLE IF NOT EXISTS image_quality (image_id INTEGER PRIMARY KEY,"
     " status TEXT NOT NULL, stars INTEGER NOT NULL DEFAULT 0, hfr REAL, fwhm REAL,"
     " background REAL, background_rms REAL)"},
    // A rig's pixel size in micrometres, null when unknown: it gives the image scale.
    {23, "rigs", "pixel_um", "ALTER TABLE rigs ADD COLUMN pixel_um REAL"},
};

static_assert(std::size(MIGRATIONS) == Database::SCHEMA_VERSION);

}  // namespace

// Tables and migrations go in one transaction: a start that fails half-way leaves no partial
// schema, and a new file costs one sync instead of one per statement.
void Database::create_schema() {
    Transaction tx(*this);
    for (const char* sql : TABLES) execute(sql);
    migrate();
    tx.commit();
}

void Database::migrate() {
    const long long version = query_one("PRAGMA user_version")["user_version"].get<long long>();
    if (version >= SCHEMA_VERSION) return;  // current, or written by a later release
    for (const Migration& m : MIGRATIONS) {
        if (m.number <= version) continue;
        const bool present =
            m.column && !query_one("SELECT 1 AS hit FROM pragma_table_info(?) WHERE name = ?",
                                   {m.table, m.column})
                             .is_null();
        if (!present) execute(m.sql);
    }
    // PRAGMA takes no bound parameters; the number is our own constant.
    execute("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
}

}  // namespace gw
