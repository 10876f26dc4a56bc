/*
 * Tests the Database schema, migration from older files, value typing, transactions, backups at
 * startup, id generation and concurrent writers. NEW_LAYOUT gives every table's columns in
 * declaration order, and columns() reads that order back, so each layout check is exact. Two
 * helpers write older database files directly through the sqlite3 C API so that no migration runs
 * while they are written. One file has an earlier layout lacking columns, and the other has the
 * current layout with user_version 0. Opening either through Database must end with the full
 * layout, the old rows intact and user_version equal to SCHEMA_VERSION, while a higher stored
 * version is left alone.
 */
#include "store/database.h"

#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/timeutil.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::TestDb;

std::vector<std::string> columns(Database& db, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : db.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}))
        names.push_back(row["name"]);
    return names;
}

long long schema_version(Database& db) {
    // user_version is the integer SQLite keeps in the file header, and the tests expect Database
    // to store SCHEMA_VERSION there.
    return db.query_one("PRAGMA user_version")["user_version"].get<long long>();
}

using Cols = std::vector<std::string>;

// These are the columns of a newly created database. A migrated database may hold them in another
// order, as the earlier-release test shows.
const std::vector<std::pair<std::string, Cols>> NEW_LAYOUT = {
    {"objects",
     {"id", "primary_name", "messier", "ngcic", "other", "otype", "ra_hours", "dec_deg", "vmag",
      "size_am", "constellation", "distance", "wiki", "blurb", "search", "popularity"}},
    {"advanced_objects",
     {"id", "primary_name", "messier", "ngcic", "other", "otype", "ra_hours", "dec_deg", "vmag",
      "size_am", "constellation", "distance", "wiki", "blurb", "search", "popularity"}},
    {"custom_objects",
     {"id", "primary_name", "otype", "ra_hours", "dec_deg", "vmag", "size_am", "constellation",
      "blurb", "search"}},
    {"sites", {"id", "name", "lat", "lon", "elev", "timezone", "pano_id"}},
    {"rigs", {"id", "name", "focal_mm", "sensor_w", "sensor_h", "fov_w", "fov_h", "pixel_um"}},
    {"panoramas",
     {"id", "name", "file", "az_offset", "alt_bottom", "alt_top", "strokes", "profile",
      "profile_top", "active", "paint_mode", "fov"}},
    {"settings", {"key", "value"}},
    {"images",
     {"id", "file", "orig_name", "object_id", "object_name", "otype", "ra_hours", "dec_deg",
      "exposure", "date_obs", "filter", "telescope", "imagetyp", "ingested_at"}},
    {"observations", {"id", "object_id", "date_obs", "notes", "created_at"}},
    {"import_batches",
     {"id", "created_at", "object_id", "object_name", "slug", "session", "frame", "n_files",
      "total_exposure", "first_obs", "image_dir", "run_id"}},
    {"image_facts",
     {"image_id", "file_size", "hash", "header_read", "gain", "offset", "ccd_temp", "set_temp",
      "xbin", "ybin", "width", "height", "calib_type", "rejected", "run_id"}},
    {"target_lists", {"id", "name", "created_at"}},
    {"target_list_entries", {"list_id", "object_id", "note", "position", "added_at"}},
    {"trash_entries", {"id", "created_at", "label", "state", "batches"}},
    {"trash_frames", {"entry_id", "image_id", "file", "record", "facts", "restore_to"}},
    {"goals", {"object_id", "filter", "hours"}},
    {"image_quality",
     {"image_id", "status", "stars", "hfr", "fwhm", "background", "background_rms"}},
};

TEST(DatabaseSchema, NewDatabaseHasEveryTableInColumnOrderAndReopeningKeepsThem) {
    TestDb t;
    // The second pass runs after reopening, so opening an up-to-date database must change neither
    // the layout nor the version.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // sqlite_sequence is excluded because SQLite creates it internally for AUTOINCREMENT
        // tables, so it is not part of the layout.
        EXPECT_EQ(t->query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> "
                           "'sqlite_sequence'")
                      .size(),
                  NEW_LAYOUT.size());
        for (const auto& [table, cols] : NEW_LAYOUT) EXPECT_EQ(columns(*t, table), cols) << table;
        EXPECT_EQ(schema_version(*t), Database::SCHEMA_VERSION);
        t.reopen();
    }
}

TEST(DatabaseSchema, DefaultsApplyToRowsGivenOnlyTheirRequiredColumns) {
    TestDb t;
    // Only the columns that are NOT NULL without a default are given, so every other column takes
    // its declared default.
    t->execute(
        "INSERT INTO custom_objects (id, primary_name, ra_hours, dec_deg) VALUES ('u_x', 'X', 1, "
        "2)");
    t->execute("INSERT INTO sites (name, lat, lon) VALUES ('s', 1, 2)");
    t->execute("INSERT INTO observations (object_id, created_at) VALUES ('m1', 't')");
    t->execute(
        "INSERT INTO import_batches (created_at, object_name, slug, session, frame, n_files, "
        "image_dir)"
        " VALUES ('t', 'M1', 'm1', 's', 'light', 1, '/a')");
    // The raw insert bypasses add_custom, so search stays null here, while otype becomes galaxy,
    // vmag becomes null and the text columns become empty.
    EXPECT_EQ(
        dump_compact(t->query("SELECT * FROM custom_objects")),
        R"([{"id":"u_x","primary_name":"X","otype":"galaxy","ra_hours":1.0,"dec_deg":2.0,"vmag":null,)"
        R"("size_am":"","constellation":"","blurb":"","search":null}])");
    EXPECT_EQ(t->query_one("SELECT elev FROM sites")["elev"], 0);
    EXPECT_EQ(t->query_one("SELECT notes FROM observations")["notes"], "");
    EXPECT_EQ(t->query_one("SELECT total_exposure FROM import_batches")["total_exposure"], 0.0);
}

TEST(DatabaseSchema, AutoincrementIdsAreNeverReused) {
    TestDb t;
    t->execute("INSERT INTO sites (name, lat, lon) VALUES ('a', 1, 2)");
    t->execute("INSERT INTO sites (name, lat, lon) VALUES ('b', 1, 2)");
    t->execute("DELETE FROM sites");
    t.reopen();
    t->execute("INSERT INTO sites (name, lat, lon) VALUES ('c', 1, 2)");
    // AUTOINCREMENT keeps the highest id ever used in sqlite_sequence, in the file, so after ids 1
    // and 2 are deleted and the file reopened, the next insert gets 3, not 1.
    EXPECT_EQ(t->last_insert_id(), 3);
}

// The layout of an earlier release: panoramas without fov, paint_mode and profile_top; images
// without otype and imagetyp; import batches without run_id; catalogues without popularity.
void write_earlier_release(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &raw), SQLITE_OK);
    // objects has no popularity column, and advanced_objects, custom_objects, sites and the other
    // later tables do not exist yet.
    const char* sql =
        "CREATE TABLE objects (id TEXT PRIMARY KEY, primary_name TEXT, messier TEXT, ngcic TEXT, "
        "other TEXT,"
        " otype TEXT, ra_hours REAL, dec_deg REAL, vmag REAL, size_am TEXT, constellation TEXT, "
        "distance TEXT,"
        " wiki TEXT, blurb TEXT, search TEXT);"
        "CREATE TABLE panoramas (id TEXT PRIMARY KEY, name TEXT NOT NULL, file TEXT NOT NULL,"
        " az_offset REAL NOT NULL DEFAULT 0, alt_bottom REAL NOT NULL DEFAULT 0, alt_top REAL NOT "
        "NULL DEFAULT 60,"
        " strokes TEXT NOT NULL DEFAULT '[]', profile TEXT NOT NULL DEFAULT '[]', active INTEGER "
        "NOT NULL DEFAULT 1);"
        "CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, file TEXT NOT NULL, orig_name "
        "TEXT NOT NULL,"
        " object_id TEXT, object_name TEXT NOT NULL, ra_hours REAL, dec_deg REAL, exposure REAL, "
        "date_obs TEXT,"
        " filter TEXT, telescope TEXT, ingested_at TEXT NOT NULL);"
        "CREATE TABLE import_batches (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at TEXT NOT "
        "NULL,"
        " object_id TEXT, object_name TEXT NOT NULL, slug TEXT NOT NULL, session TEXT NOT NULL,"
        " frame TEXT NOT NULL, n_files INTEGER NOT NULL, total_exposure REAL NOT NULL DEFAULT 0,"
        " first_obs TEXT, image_dir TEXT NOT NULL);"
        "INSERT INTO objects (id, primary_name, messier) VALUES ('m42', 'Old Orion', 'M42');"
        "INSERT INTO panoramas (id, name, file) VALUES ('p1', 'Garden', 'p1.jpg');"
        "INSERT INTO images (file, orig_name, object_name, ingested_at) VALUES ('M1/a.fits', "
        "'a.fits', 'M1', 't');";
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

TEST(DatabaseSchema, EarlierReleaseIsMigratedAndKeepsItsRows) {
    test::TempDir dir;
    write_earlier_release(dir / "gloamwick.db");
    // Opening migrates the file in place.
    Database db(test::db_paths(dir));

    // Added columns follow the old ones in the order they were added, so fov precedes paint_mode
    // and profile_top here, unlike in NEW_LAYOUT.
    EXPECT_EQ(columns(db, "panoramas"),
              (Cols{"id", "name", "file", "az_offset", "alt_bottom", "alt_top", "strokes",
                    "profile", "active", "fov", "paint_mode", "profile_top"}));
    EXPECT_EQ(columns(db, "images"), (Cols{"id", "file", "orig_name", "object_id", "object_name",
                                           "ra_hours", "dec_deg", "exposure", "date_obs", "filter",
                                           "telescope", "ingested_at", "otype", "imagetyp"}));
    EXPECT_EQ(columns(db, "import_batches").back(), "run_id");
    EXPECT_EQ(columns(db, "objects").back(), "popularity");
    EXPECT_EQ(schema_version(db), Database::SCHEMA_VERSION);

    const auto pano = db.get_panorama("p1");
    ASSERT_TRUE(pano);
    // The existing panorama takes each added column's default: fov 360, paint_mode obstacle and an
    // empty profile_top array.
    EXPECT_EQ(pano->fov, 360.0);
    EXPECT_EQ(pano->paint_mode, "obstacle");
    EXPECT_EQ(pano->profile_top, Json::array());
    const Json img = db.query_one("SELECT otype, imagetyp FROM images");
    // Added nullable columns without defaults read as null for rows written before the migration.
    EXPECT_TRUE(img["otype"].is_null() && img["imagetyp"].is_null());

    // Seeding adds the missing curated ids but leaves the stored one; scores reach it all the same.
    EXPECT_EQ(db.query_one("SELECT COUNT(*) AS n FROM objects")["n"], 197);
    const Json m42 = db.query_one("SELECT primary_name, popularity FROM objects WHERE id = 'm42'");
    EXPECT_EQ(m42["primary_name"], "Old Orion");
    EXPECT_EQ(m42["popularity"], 165530);
}

// A database as the release before numbered migrations wrote it: every table created, then each
// column addition attempted with its failure ignored; user_version stays 0.
void write_unnumbered_release(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &raw), SQLITE_OK);
    const char* tables[] = {
        "CREATE TABLE IF NOT EXISTS objects (id TEXT PRIMARY KEY, primary_name TEXT, messier TEXT,"
        " ngcic TEXT, other TEXT, otype TEXT, ra_hours REAL, dec_deg REAL, vmag REAL, size_am TEXT,"
        " constellation TEXT, distance TEXT, wiki TEXT, blurb TEXT, search TEXT)",
        "CREATE TABLE IF NOT EXISTS advanced_objects (id TEXT PRIMARY KEY, primary_name TEXT,"
        " messier TEXT, ngcic TEXT, other TEXT, otype TEXT, ra_hours REAL, dec_deg REAL, vmag REAL,"
        " size_am TEXT, constellation TEXT, distance TEXT, wiki TEXT, blurb TEXT, search TEXT,"
        " popularity INTEGER DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS custom_objects (id TEXT PRIMARY KEY, primary_name TEXT NOT "
        "NULL,"
        " otype TEXT NOT NULL DEFAULT 'galaxy', ra_hours REAL NOT NULL, dec_deg REAL NOT NULL,"
        " vmag REAL, size_am TEXT DEFAULT '', constellation TEXT DEFAULT '', blurb TEXT DEFAULT '',"
        " search TEXT)",
        "CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
        "NULL,"
        " lat REAL NOT NULL, lon REAL NOT NULL, elev INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS rigs (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
        " focal_mm REAL NOT NULL, sensor_w REAL NOT NULL, sensor_h REAL NOT NULL,"
        " fov_w REAL NOT NULL, fov_h REAL NOT NULL)",
        "CREATE TABLE IF NOT EXISTS panoramas (id TEXT PRIMARY KEY, name TEXT NOT NULL,"
        " file TEXT NOT NULL, az_offset REAL NOT NULL DEFAULT 0, alt_bottom REAL NOT NULL DEFAULT "
        "0,"
        " alt_top REAL NOT NULL DEFAULT 60, strokes TEXT NOT NULL DEFAULT '[]',"
        " profile TEXT NOT NULL DEFAULT '[]', profile_top TEXT NOT NULL DEFAULT '[]',"
        " active INTEGER NOT NULL DEFAULT 1, paint_mode TEXT NOT NULL DEFAULT 'obstacle')",
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE IF NOT EXISTS images (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " file TEXT NOT NULL, orig_name TEXT NOT NULL, object_id TEXT, object_name TEXT NOT NULL,"
        " otype TEXT, ra_hours REAL, dec_deg REAL, exposure REAL, date_obs TEXT, filter TEXT,"
        " telescope TEXT, imagetyp TEXT, ingested_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS observations (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " object_id TEXT NOT NULL, date_obs TEXT, notes TEXT DEFAULT '', created_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS import_batches (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " created_at TEXT NOT NULL, object_id TEXT, object_name TEXT NOT NULL, slug TEXT NOT NULL,"
        " session TEXT NOT NULL, frame TEXT NOT NULL, n_files INTEGER NOT NULL,"
        " total_exposure REAL NOT NULL DEFAULT 0, first_obs TEXT, image_dir TEXT NOT NULL,"
        " run_id TEXT)",
    };
    // These are the column additions, replayed as that release did on every start.
    const char* additions[] = {
        "ALTER TABLE panoramas ADD COLUMN fov REAL NOT NULL DEFAULT 360",
        "ALTER TABLE images ADD COLUMN otype TEXT",
        "ALTER TABLE images ADD COLUMN imagetyp TEXT",
        "ALTER TABLE panoramas ADD COLUMN paint_mode TEXT NOT NULL DEFAULT 'obstacle'",
        "ALTER TABLE panoramas ADD COLUMN profile_top TEXT NOT NULL DEFAULT '[]'",
        "ALTER TABLE import_batches ADD COLUMN run_id TEXT",
        "ALTER TABLE objects ADD COLUMN popularity INTEGER DEFAULT 0",
        "ALTER TABLE advanced_objects ADD COLUMN popularity INTEGER DEFAULT 0",
    };
    for (const char* sql : tables)
        ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    // Return codes are ignored as that release ignored them. Additions for columns the CREATE
    // statements already contain fail as duplicates, so only fov on panoramas and popularity on
    // objects are added, both last in their tables as in NEW_LAYOUT.
    for (const char* sql : additions) sqlite3_exec(raw, sql, nullptr, nullptr, nullptr);
    // These inserts need fov, paint_mode, imagetyp and run_id to exist, and sites is written
    // without the timezone and pano_id columns.
    const char* rows =
        "INSERT INTO panoramas (id, name, file, fov, paint_mode) VALUES ('p1', 'Ridge', 'p1.jpg', "
        "90, 'sky');"
        "INSERT INTO images (file, orig_name, object_name, imagetyp, ingested_at)"
        " VALUES ('M1/a.fits', 'a.fits', 'M1', 'dark', 't');"
        "INSERT INTO import_batches (created_at, object_name, slug, session, frame, n_files, "
        "image_dir,"
        " run_id) VALUES ('t', 'M1', 'm1', 's', 'light', 2, '/a', 'r1');"
        "INSERT INTO sites (name, lat, lon) VALUES ('Garden', 50, 8);";
    ASSERT_EQ(sqlite3_exec(raw, rows, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

TEST(DatabaseSchema, CurrentReleaseWithoutVersionNumberKeepsLayoutAndRowsAndIsStamped) {
    test::TempDir dir;
    write_unnumbered_release(dir / "gloamwick.db");
    // The first opening stamps the version, and the second confirms that a stamped file is opened
    // without changing its rows or layout.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Database db(test::db_paths(dir));
        // The tables and columns this file lacks, such as timezone and pano_id on sites and
        // pixel_um on rigs, must end up in NEW_LAYOUT order.
        for (const auto& [table, cols] : NEW_LAYOUT) EXPECT_EQ(columns(db, table), cols) << table;
        EXPECT_EQ(schema_version(db), Database::SCHEMA_VERSION);
        const auto pano = db.get_panorama("p1");
        ASSERT_TRUE(pano);
        EXPECT_EQ(pano->fov, 90.0);
        EXPECT_EQ(pano->paint_mode, "sky");
        EXPECT_EQ(db.query_one("SELECT imagetyp FROM images")["imagetyp"], "dark");
        EXPECT_EQ(db.query_one("SELECT run_id FROM import_batches")["run_id"], "r1");
        // The site keeps the horizon that was in use for every site.
        const Site site = db.sites().at(0);
        EXPECT_EQ(site.pano_id, "p1");
        EXPECT_FALSE(site.timezone);
    }
}

TEST(DatabaseSchema, DatabaseOfALaterReleaseKeepsItsVersion) {
    TestDb t;
    // The stored version is set above what this build knows, and reopening must neither lower it
    // nor alter any table.
    t->execute("PRAGMA user_version = " + std::to_string(Database::SCHEMA_VERSION + 1));
    t.reopen();
    EXPECT_EQ(schema_version(*t), Database::SCHEMA_VERSION + 1);
    for (const auto& [table, cols] : NEW_LAYOUT) EXPECT_EQ(columns(*t, table), cols) << table;
}

TEST(DatabaseOpen, FileThatIsNotADatabaseFailsTheOpening) {
    test::TempDir dir;
    // 4096 'x' bytes are not an SQLite file, so opening must fail rather than overwrite them.
    test::write_file(dir / "gloamwick.db", std::string(4096, 'x'));
    EXPECT_THROW(Database(test::db_paths(dir)), DatabaseError);
}

TEST(DatabaseOpen, UnreachableFolderFailsTheOpening) {
    test::TempDir dir;
    // The path's folder does not exist, and opening fails instead of creating it.
    EXPECT_THROW(Database(test::db_paths(dir / "missing")), DatabaseError);
}

TEST(DatabaseRecords, ValuesKeepTheStoredTypes) {
    TestDb t;
    // A whole number in a REAL column reads back real; a whole real in an INTEGER column as
    // integer.
    t->execute("INSERT INTO sites (name, lat, lon, elev) VALUES (?, ?, ?, ?)",
               {"Hill", 48, 9.5, 300.0});
    const Json row = t->query_one("SELECT * FROM sites");
    EXPECT_EQ(
        dump_compact(row),
        R"({"id":1,"name":"Hill","lat":48.0,"lon":9.5,"elev":300,"timezone":null,"pano_id":null})");
    EXPECT_TRUE(row["lat"].is_number_float());
    EXPECT_TRUE(row["elev"].is_number_integer());
    // A query matching no row gives JSON null instead of throwing.
    EXPECT_TRUE(t->query_one("SELECT * FROM sites WHERE id = 99").is_null());
}

TEST(DatabaseRecords, ContainersAreNotStorableParameters) {
    TestDb t;
    // An array has no SQLite storage type to bind to, so it is rejected.
    EXPECT_THROW(t->execute("SELECT ?", {Json::array({1})}), DatabaseError);
}

TEST(DatabaseTransaction, FailedOperationLeavesNothingForALaterCommit) {
    TestDb t;
    // The second insert breaks NOT NULL on name, and the exception leaves the block before
    // commit(), so the first insert must be undone as well.
    EXPECT_THROW(
        {
            Database::Transaction tx(*t);
            t->execute("INSERT INTO sites (name, lat, lon) VALUES ('half', 1, 2)");
            t->execute("INSERT INTO sites (name, lat, lon) VALUES (NULL, 1, 2)");  // constraint
            tx.commit();
        },
        DatabaseError);
    t->set_setting("after", 1);  // a later operation commits
    t.reopen();
    // After reopening, the half-done site is gone while the setting written afterwards persisted.
    EXPECT_EQ(t->sites().size(), 0u);
    EXPECT_EQ(t->setting("after"), 1);
}

TEST(DatabaseTransaction, NestedFailureRollsBackOnlyItsOwnPart) {
    TestDb t;
    {
        Database::Transaction outer(*t);
        t->execute("INSERT INTO sites (name, lat, lon) VALUES ('kept', 1, 2)");
        try {
            // This transaction opens inside outer. The exception leaves its scope without
            // commit(), which undoes only the 'dropped' insert.
            Database::Transaction inner(*t);
            t->execute("INSERT INTO sites (name, lat, lon) VALUES ('dropped', 1, 2)");
            throw std::runtime_error("inner failure");
        } catch (const std::runtime_error&) {
        }
        // The outer commit still keeps 'kept', so the inner failure did not abort the whole outer
        // transaction.
        outer.commit();
    }
    t.reopen();
    ASSERT_EQ(t->sites().size(), 1u);
    EXPECT_EQ(t->sites()[0].name, "kept");
}

TEST(DatabaseBackup, FirstOpeningCopiesTheSeededDatabase) {
    TestDb t;
    // The backup sits next to the database file, with .backup appended to its name.
    const auto backup = t.dir / "gloamwick.db.backup";
    ASSERT_TRUE(std::filesystem::exists(backup));
    // The copy opens as a database of its own, and none.csv names no file, so no advanced rows are
    // loaded into it.
    Database copy(DatabasePaths{backup, t.dir / "none.csv", t.archive_path()});
    EXPECT_EQ(copy.query_one("SELECT COUNT(*) AS n FROM objects")["n"], 197);
}

TEST(DatabaseBackup, RenewedAtEveryStartWithThePreviousRunsData) {
    TestDb t;
    t->add_site("Hill", 1, 2, 0);
    t.reopen();
    Database copy(
        DatabasePaths{t.dir / "gloamwick.db.backup", t.dir / "none.csv", t.archive_path()});
    EXPECT_EQ(copy.sites().size(), 1u);
}

TEST(DatabaseBackup, FailuresAreIgnored) {
    TestDb t;
    const auto backup = t.dir / "gloamwick.db.backup";
    std::filesystem::remove(backup);
    // A directory now sits where the backup file goes, so writing the copy must fail.
    std::filesystem::create_directory(backup);  // the copy cannot be written
    // make_backup swallows the failure and leaves the directory as it was.
    EXPECT_NO_THROW(t->make_backup());
    EXPECT_TRUE(std::filesystem::is_directory(backup));
}

TEST(NewId, TenHexDigitsThenTheLastFiveDigitsOfTheEpochSecond) {
    auto shaped = [](const std::string& id) {
        // An id is 15 characters: 10 lowercase hex digits, then 5 decimal digits.
        return id.size() == 15 &&
               id.substr(0, 10).find_first_not_of("0123456789abcdef") == std::string::npos &&
               id.find_first_not_of("0123456789", 10) == std::string::npos;
    };
    std::string a, b;
    long long before = 0, after = 0;
    // Both ids must come from one epoch second, or their suffixes could differ legitimately.
    do {  // retry across a second boundary
        before = static_cast<long long>(epoch_now());
        a = new_id();
        b = new_id();
        after = static_cast<long long>(epoch_now());
    } while (before != after);
    EXPECT_TRUE(shaped(a)) << a;
    // The hex part differs between two calls in the same second, while the suffix is shared.
    EXPECT_NE(a.substr(0, 10), b.substr(0, 10));
    EXPECT_EQ(a.substr(10), b.substr(10));
    char digits[8];
    // The suffix is the second modulo 100000, zero-padded to five digits, so a second ending in
    // 00042 gives "00042". Eight chars hold those five digits plus the terminator.
    std::snprintf(digits, sizeof digits, "%05lld", before % 100000);
    EXPECT_EQ(a.substr(10), digits);
}

TEST(DatabaseConcurrency, ParallelWritersAllLand) {
    TestDb t;
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 25; ++i) t->add_site("s" + std::to_string(k), i, k, 0);
        });
    for (auto& th : threads) th.join();
    // 4 × 25 = 100, so every concurrent add_site must have been stored with none lost.
    EXPECT_EQ(t->sites().size(), 100u);
}

}  // namespace
}  // namespace gw
