#pragma once
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"

struct sqlite3;

namespace gw {

using Params = std::vector<Json>;

// A statement the database refused (constraint, SQL error, file that is not a database).
struct DatabaseError : std::runtime_error {
    int code;
    DatabaseError(int code_, const std::string& message) : std::runtime_error(message), code(code_) {}
};

// The one storage object of the process: one SQLite connection, one re-entrant lock.
// Every operation holds the lock for all of its statements and its commit.
// Records are ordered JSON objects keyed by column name in column order.
class Database {
public:
    // Opens or creates the file, creates and migrates the schema, seeds and scores the
    // catalogues and renews the rolling backup. The advanced catalogue is read from
    // `advanced_csv` (default: resource_dir()/"app/data/openned.csv"); a missing file is fine.
    explicit Database(std::filesystem::path path);
    Database(std::filesystem::path path, std::filesystem::path advanced_csv);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::recursive_mutex& lock() { return lock_; }

    // The archive gate: the setup import holds it exclusively; frame ingest, re-index, the
    // library edit and the setup export hold it shared, so that none of them runs half before
    // and half after an import.
    std::shared_mutex& archive_gate() { return archive_gate_; }
    // Serialises the operations that choose, create or move paths in the archive folder (ingest,
    // re-index, library edit), so that no file is recorded twice and no path is rewritten to a
    // folder another request has just recreated. Taken inside the gate, never around it.
    std::mutex& archive_lock() { return archive_lock_; }

    // Settings store (values are JSON, stored one-line with \u escapes).
    Json setting(const std::string& key, const Json& fallback = nullptr);
    void set_setting(const std::string& key, const Json& value);
    Json all_settings();
    std::string image_dir();
    void make_backup();

    // Low-level access for the store's own topic files. Each call takes the lock itself; callers
    // hold lock() around a sequence of statements. A Transaction commits its writes when commit()
    // is called and rolls them back when it ends without, so a failed operation leaves nothing
    // behind for a later commit. Transactions nest (savepoints); only the outermost commits.
    Json query(const std::string& sql, const Params& params = {});      // array of records
    Json query_one(const std::string& sql, const Params& params = {});  // record or null
    long long execute(const std::string& sql, const Params& params = {});  // rows changed
    long long last_insert_id();
    sqlite3* conn() { return conn_; }

    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& db_;
        std::unique_lock<std::recursive_mutex> hold_;
        bool outermost_ = false;
        bool done_ = false;
    };

    // Catalogue (catalog_store.cpp)
    void seed_catalog();
    void seed_advanced_catalog();
    long long apply_popularity();
    Json all_objects(bool advanced = false);
    long long advanced_count();
    // Changes whenever the advanced catalogue's rows change (seeding, scores); unique across
    // Database objects, so readers may cache what they derive from the table.
    long long advanced_generation() const { return advanced_generation_; }
    std::optional<Json> get_object(const std::string& oid);
    std::string add_custom(const Json& d);
    void delete_custom(const std::string& cid);
    Json customs();
    bool is_custom(const std::string& cid);

    // Sites, rigs, panoramas (site_rig_pano_store.cpp)
    Json sites();
    long long add_site(const std::string& name, double lat, double lon, long long elev = 0);
    void update_site(long long sid, const std::string& name, double lat, double lon, long long elev);
    void delete_site(long long sid);
    Json rigs();
    long long add_rig(const std::string& name, double focal_mm, double sensor_w, double sensor_h,
                      double fov_w, double fov_h);
    void delete_rig(long long rid);
    Json panoramas();
    std::optional<Json> active_panorama();
    std::optional<Json> get_panorama(const std::string& pid);
    std::string add_panorama(const std::string& pid, const std::string& name,
                             const std::string& filename);
    // `fields`: an object of column names and values, applied in its order.
    void update_panorama(const std::string& pid, const Json& fields);
    void delete_panorama(const std::string& pid);

    // Images, observations, import batches (image_store.cpp)
    // `rec` of add_image must hold file, orig_name, object_name and ingested_at (else
    // std::invalid_argument before anything is stored); the other columns are null when missing.
    long long add_image(const Json& rec);
    Json images();  // ascending id
    std::optional<Json> image(long long img_id);
    // The records a new frame's session is chosen from, in id order: those of `object_id` when
    // it is given and not empty, else those whose object_name equals `object_name` exactly.
    Json images_of_object(const std::optional<std::string>& object_id, const std::string& object_name);
    // Gives every unresolved record whose object_name has the name key of `old_name` the new
    // name and type, and `new_folder` as the first segment of its path. Returns how many changed.
    long long rename_images(const std::string& old_name, const std::string& new_name,
                            const std::optional<std::string>& otype, const std::string& new_folder);
    // The unresolved records (null or empty object_id) whose object_name has the name key of
    // `name`, in id order.
    Json unresolved_images_named(const std::string& name);
    long long add_import_batch(const Json& rec);
    long long merge_import_batch(const std::string& run_id, const Json& rec);
    Json import_batches(long long limit = 60);  // newest first; a limit below 1 counts as 1
    long long add_observation(const std::string& object_id, const std::optional<std::string>& date_obs,
                              const std::optional<std::string>& notes);
    Json observations();
    Json observations_for(const std::string& object_id);
    void delete_observation(long long obs_id);

    // Setup import (import_bundle.cpp)
    // Replaces the user's records (sites, rigs, panoramas, settings, custom targets, images) with
    // the given ones in one transaction, ids kept; observations are added, replacing same ids.
    // Throws MalformedBundle before touching anything when the shapes are wrong; any other
    // failure rolls everything back. Gives the numbers of panorama and image entries dropped
    // because their id or file failed the safe checks.
    struct BundleDrops {
        long long panoramas = 0;
        long long images = 0;
    };
    BundleDrops import_bundle(const Json& settings, const Json& sites, const Json& rigs,
                              const Json& panoramas, const Json& customs = Json::array(),
                              const Json& images = Json::array(),
                              const Json& observations = Json::array());
    // Every image record, ascending id, for the setup export.
    Json bundle_images();
    // Replaces the user's records (sites, rigs, panoramas, settings, custom targets, images) with
    // the given ones in one transaction, ids kept; observations are added, replacing same ids.
    // Throws MalformedBundle before touching anything when the shapes are wrong; any other
    // failure rolls everything back. Gives the numbers of panorama and image entries dropped
    // because their id or file failed the safe checks.
    struct BundleDrops {
        long long panoramas = 0;
        long long images = 0;
    };
    BundleDrops import_bundle(const Json& settings, const Json& sites, const Json& rigs,
                              const Json& panoramas, const Json& customs = Json::array(),
                              const Json& images = Json::array(),
                              const Json& observations = Json::array());
    // Every image record, ascending id, for the setup export.
    Json bundle_images();

private:
    void open_connection();
    void create_schema();
    void migrate();

    std::filesystem::path path_;
    std::filesystem::path advanced_csv_;
    std::recursive_mutex lock_;
    std::shared_mutex archive_gate_;
    std::mutex archive_lock_;
    sqlite3* conn_ = nullptr;
    std::atomic<long long> advanced_generation_{0};
    std::optional<Json> curated_cache_;  // ordered curated records; guarded by lock_
    void advanced_changed();
};

// The setup bundle's parts have the wrong shapes: "malformed setup bundle".
struct MalformedBundle : std::runtime_error {
    MalformedBundle() : std::runtime_error("malformed setup bundle") {}
};

// The setup bundle's parts have the wrong shapes: "malformed setup bundle".
struct MalformedBundle : std::runtime_error {
    MalformedBundle() : std::runtime_error("malformed setup bundle") {}
};

// 10 random hexadecimal digits and the last 5 digits of the epoch second.
std::string new_id();

}  // namespace gw
