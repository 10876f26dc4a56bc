#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "store/frame_content.h"
#include "store/frame_facts.h"
#include "store/frame_quality.h"
#include "store/goal.h"
#include "store/import_batch.h"
#include "store/setup_records.h"
#include "store/target_list.h"
#include "store/trash.h"

struct sqlite3;

namespace gw {

using Params = std::vector<Json>;
struct ImageTable;  // store/image_table.h

// A statement the database refused (constraint, SQL error, file that is not a database).
struct DatabaseError : std::runtime_error {
    int code;
    DatabaseError(int code_, const std::string& message)
        : std::runtime_error(message), code(code_) {}
};

// What the store needs from outside: the program works these out from its directories (main),
// tests give folders of their own.
struct DatabasePaths {
    std::filesystem::path file;                 // the database, e.g. data/gloamwick.db
    std::filesystem::path advanced_csv;         // the advanced catalogue file; missing is fine
    std::filesystem::path default_archive_dir;  // image_dir() while the setting is empty
};

// The values of one advanced catalogue row that the night payload sends, as SQLite gives them.
struct AdvancedCoordinates {
    Json id, ra_hours, dec_deg, vmag, otype, popularity;
};
using AdvancedCoordinateList = std::vector<AdvancedCoordinates>;

// The one storage object of the process: one SQLite connection, one re-entrant lock.
// Every operation holds the lock for all of its statements and its commit.
// Records are ordered JSON objects keyed by column name in column order.
class Database {
  public:
    // ---- Core: opening, lock, statements, transactions, backup (database.cpp, schema.cpp) ----

    // Opens or creates the file, creates and migrates the schema, seeds and scores the
    // catalogues and renews the rolling backup.
    explicit Database(DatabasePaths paths);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The schema version a database has after opening (PRAGMA user_version): the number of the
    // last migration.
    static constexpr int SCHEMA_VERSION = 23;

    const std::filesystem::path& path() const { return paths_.file; }
    std::recursive_mutex& lock() { return lock_; }

    // Statements for the store's topic files and tests. Each call takes the lock itself; callers
    // hold lock() around a sequence of statements. A Transaction commits its writes when commit()
    // is called and rolls them back when it ends without, so a failed operation leaves nothing
    // behind for a later commit. Transactions nest (savepoints); only the outermost commits.
    Json query(const std::string& sql, const Params& params = {});         // array of records
    Json query_one(const std::string& sql, const Params& params = {});     // record or null
    long long execute(const std::string& sql, const Params& params = {});  // rows changed
    long long last_insert_id();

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

    void make_backup();

    // Grows with every row this connection inserts, updates or deletes (also in a transaction
    // that is rolled back later) and with every commit of another connection: what is derived
    // from stored rows is cached under it.
    long long change_count();

    // ---- Settings (settings_store.cpp); values are JSON, stored one-line with \u escapes ----

    Json setting(const std::string& key, const Json& fallback = nullptr);
    void set_setting(const std::string& key, const Json& value);
    Json all_settings();
    std::string image_dir();

    // ---- Catalogue (catalog_store.cpp) ----

    void seed_catalog();
    void seed_advanced_catalog();
    long long apply_popularity();
    Json all_objects(bool advanced = false);
    long long advanced_count();
    // Changes whenever the catalogue's rows change (seeding, scores, a custom target added,
    // deleted or replaced by an import); unique across Database objects. Whatever is derived from
    // the catalogue is cached under it.
    long long catalog_generation() const { return catalog_generation_; }
    // The advanced rows' id, ra_hours, dec_deg, vmag, otype and popularity in id order; built
    // once per generation and shared.
    std::shared_ptr<const AdvancedCoordinateList> advanced_coordinates();
    std::optional<Json> get_object(const std::string& oid);
    std::string add_custom(const Json& d);
    void delete_custom(const std::string& cid);
    Json customs();
    bool is_custom(const std::string& cid);

    // ---- Sites, rigs, panoramas (site_rig_pano_store.cpp) ----

    std::vector<Site> sites();  // by id
    // `timezone` (an IANA name) and `pano_id` (the site's horizon) are text or null.
    long long add_site(const std::string& name, double lat, double lon, long long elev = 0,
                       const Json& timezone = nullptr, const Json& pano_id = nullptr);
    void update_site(long long sid, const std::string& name, double lat, double lon, long long elev,
                     const Json& timezone = nullptr, const Json& pano_id = nullptr);
    void delete_site(long long sid);
    std::vector<Rig> rigs();  // by id
    // `pixel_um`: the camera's pixel size in micrometres, none when unknown.
    long long add_rig(const std::string& name, double focal_mm, double sensor_w, double sensor_h,
                      double fov_w, double fov_h, std::optional<double> pixel_um = std::nullopt);
    void delete_rig(long long rid);
    std::vector<Panorama> panoramas();  // newest first
    // The newest panorama flagged active.
    std::optional<Panorama> active_panorama();
    std::optional<Panorama> get_panorama(const std::string& pid);
    std::string add_panorama(const std::string& pid, const std::string& name,
                             const std::string& filename);
    // `fields`: an object of column names and values, applied in its order.
    void update_panorama(const std::string& pid, const Json& fields);
    void delete_panorama(const std::string& pid);

    // ---- Images and import batches (image_store.cpp) ----
    // `rec` of add_image must hold file, orig_name, object_name and ingested_at (else
    // std::invalid_argument before anything is stored); the other columns are null when missing.
    long long add_image(const Json& rec);
    // Several records in one transaction, in order (the re-index); all are checked first. Gives
    // their new ids, in the same order.
    std::vector<long long> add_images(const std::vector<Json>& recs);
    Json images();  // ascending id
    // The same records as plain cells, for the listing and the exports (store/image_table.h).
    ImageTable image_table();
    // Appends up to `limit` records with an id above `after_id` (any id without one), ascending,
    // to `into` (its columns set by the first call), under one hold of the lock; gives
    // change_count() as of that hold.
    long long read_image_rows(ImageTable& into, std::optional<long long> after_id,
                              std::size_t limit);
    std::optional<Json> image(long long img_id);
    // The records a new frame's session is chosen from, in id order: those of `object_id` when
    // it is given and not empty, else those whose object_name equals `object_name` exactly.
    Json images_of_object(const std::optional<std::string>& object_id,
                          const std::string& object_name);
    // The date_obs of the same records, as a table of that one column.
    ImageTable image_dates_of_object(const std::optional<std::string>& object_id,
                                     const std::string& object_name);
    // Gives every unresolved record whose object_name has the name key of `old_name` the new
    // name and type, and `new_folder` as the first segment of its path. Returns how many changed.
    long long rename_images(const std::string& old_name, const std::string& new_name,
                            const std::optional<std::string>& otype, const std::string& new_folder);
    // Gives the same records the catalogue object `target` instead: its id, name and position,
    // the type left to the catalogue, and `new_folder` as the first segment of the path.
    struct LinkTarget {
        std::string object_id;
        std::string object_name;
        std::optional<double> ra_hours;
        std::optional<double> dec_deg;
    };
    long long link_images(const std::string& name, const LinkTarget& target,
                          const std::string& new_folder);
    // The unresolved records (null or empty object_id) whose object_name has the name key of
    // `name`, in id order.
    Json unresolved_images_named(const std::string& name);

    // ---- Import history (import_batch_store.cpp) ----
    long long add_import_batch(const ImportBatch& batch);  // gives its id
    // Adds the counts, exposure and (when the stored one is empty) first observation to the
    // batch of the same run, object folder, session folder and frame type, or adds the batch
    // when there is none; a batch without a run is added. Gives the id.
    long long merge_import_batch(const ImportBatch& batch);
    std::vector<ImportBatch> import_batches(long long limit = 60);  // newest first; limit >= 1

    // ---- Frame contents (frame_content_store.cpp): each record's file length and digest ----
    // The records whose file had these bytes when it was hashed, ascending id.
    std::vector<StoredFrame> images_with_content(const ContentHash& content);
    void set_content_hash(long long img_id, const ContentHash& content);
    void set_header_facts(long long img_id, const HeaderFacts& facts);
    // Up to `limit` records with an id above `after_id` whose digest or header facts are not
    // known yet, ascending id.
    std::vector<PendingFrame> images_missing_facts(long long after_id, std::size_t limit);
    long long count_images_missing_facts();
    long long count_images_without_hash();
    // The records that the header or the folder makes calibration frames, ascending id.
    std::vector<CalibrationFrame> calibration_frames();
    // Every set of two or more records with the same length and digest, by their first id.
    std::vector<DuplicateSet> duplicate_images();
    // Marks the records among `ids` rejected (or not); gives how many records exist among them.
    long long set_rejected(const std::vector<long long>& ids, bool rejected);
    std::vector<long long> rejected_image_ids();  // ascending
    // The import run a frame came in with, when the client named one.
    void set_image_run(long long img_id, const std::string& run_id);
    std::vector<long long> images_of_run(const std::string& run_id);  // ascending

    // ---- Frame quality (quality_store.cpp): measured light frames, by image id ----
    void set_frame_quality(long long img_id, const FrameQuality& quality);
    std::optional<FrameQuality> frame_quality(long long img_id);
    // The horizontal binning the frame's header gave (XBINNING), when it gave one.
    std::optional<long long> image_binning(long long img_id);
    // Every measured record's quality (the skipped left out), ascending id.
    std::vector<std::pair<long long, FrameQuality>> frame_qualities();
    // Up to `limit` records above `after_id` without a quality row, ascending id.
    std::vector<PendingFrame> images_missing_quality(long long after_id, std::size_t limit);
    long long count_images_missing_quality();

    // ---- Trash (trash_store.cpp): deleted frames' records until the trash is emptied ----
    // Copies the records among `ids` (their side rows, and the import history of `run_id` when
    // given) into a new entry in state moving, in one transaction; the records stay in the
    // archive until close_trash_entry. Gives the entry's id, 0 when no id names a record.
    long long open_trash_entry(const std::vector<long long>& ids, const std::string& label,
                               const std::optional<std::string>& run_id = std::nullopt);
    // Removes the entry's records, side rows and import history from the archive: state done.
    void close_trash_entry(long long entry_id);
    std::vector<TrashFrame> trash_frames(long long entry_id);  // ascending image id
    std::vector<TrashEntry> trash_entries();                   // newest first
    std::optional<TrashEntry> trash_entry(long long entry_id);
    void set_trash_state(long long entry_id, const std::string& state);
    // True when a record of the archive has the id of one of the entry's frames.
    bool trash_ids_taken(long long entry_id);
    // Records where each frame goes back (restore_to) and sets the state restoring.
    void plan_trash_restore(long long entry_id, const std::vector<TrashFrame>& frames);
    // Puts the entry's records back with their ids (at restore_to when set), with their side
    // rows and import history, and drops the entry; one transaction.
    void restore_trash_entry(long long entry_id);
    void drop_trash_entry(long long entry_id);

    // ---- Goals (goal_store.cpp): hours wanted per object and filter ----
    std::vector<Goal> goals();  // by object id, then filter
    // Sets the goal; hours of none removes it.
    void set_goal(const std::string& object_id, const std::string& filter,
                  std::optional<double> hours);
    // The frames that count towards goals: those of objects with a goal, not rejected.
    std::vector<GoalFrame> goal_frames();

    // ---- Target lists (target_list_store.cpp) ----
    // Lists by name (then id); entries in their order. Operations on an unknown list give
    // false / absent.
    std::vector<TargetList> target_lists();
    std::optional<TargetList> target_list(long long list_id);
    long long add_target_list(const std::string& name);
    bool rename_target_list(long long list_id, const std::string& name);
    bool delete_target_list(long long list_id);  // with its entries
    std::vector<TargetListEntry> target_list_entries(long long list_id);
    // A new entry goes last; an object already in the list keeps its entry as it is.
    EntryAdded add_target_list_entry(long long list_id, const std::string& object_id,
                                     const std::string& note);
    bool set_target_list_note(long long list_id, const std::string& object_id,
                              const std::string& note);
    bool remove_target_list_entry(long long list_id, const std::string& object_id);
    // Puts the named entries first in the given order, the others after them in their old
    // order; ids the list does not hold are passed over. False for an unknown list.
    bool reorder_target_list(long long list_id, const std::vector<std::string>& object_ids);

    // ---- Setup import (import_bundle.cpp) ----
    // Replaces the user's records (sites, rigs, panoramas, settings, custom targets, images) with
    // the given ones in one transaction, ids kept; observations are added, replacing same ids.
    // The image entries are first staged in a scratch file beside the database without the lock
    // (other requests go on meanwhile), then copied over inside the transaction; so the call
    // must not come inside a Transaction of its caller.
    // Throws MalformedBundle before touching anything when the shapes are wrong; any other
    // failure rolls everything back. Gives the numbers of panorama and image entries dropped
    // because their id or file failed the safe checks. With `replace_images` false the image
    // records stay as they are and `images` is not read (a setup-only import). `target_lists`
    // (each {id, name, created_at, entries: [{object_id, note, added_at}]}) replaces the lists
    // when it is an array; null leaves them as they are. `goals` ({object_id, filter, hours}) the
    // same; `rejected` (image ids) marks restored records rejected.
    struct BundleDrops {
        long long panoramas = 0;
        long long images = 0;
    };
    BundleDrops import_bundle(const Json& settings, const Json& sites, const Json& rigs,
                              const Json& panoramas, const Json& customs = Json::array(),
                              const Json& images = Json::array(),
                              const Json& observations = Json::array(), bool replace_images = true,
                              const Json& target_lists = nullptr, const Json& goals = nullptr,
                              const Json& rejected = nullptr);
    // Every image record, ascending id, for the setup export.
    Json bundle_images();

  private:
    // Sets `set_sql` (with `values`) and the new first path segment on the unresolved records
    // named like `name`, in one transaction; gives how many changed.
    long long retarget_unresolved(const std::string& name, const std::string& new_folder,
                                  const std::string& set_sql, const Params& values);
    void open_connection();
    void create_schema();
    void migrate();
    // The connection is the store's own: everything outside goes through the operations above.
    sqlite3* conn() { return conn_; }
    // Called by every operation that changes the curated or advanced rows, under the lock.
    void catalog_changed();
    // The same for the custom targets, which leaves the two fixed tables' caches alone.
    void customs_changed();

    DatabasePaths paths_;
    std::recursive_mutex lock_;
    sqlite3* conn_ = nullptr;
    std::atomic<long long> catalog_generation_{0};
    // Derived from the two fixed catalogue tables; guarded by lock_, emptied by catalog_changed().
    std::optional<Json> curated_cache_;  // ordered curated records
    std::shared_ptr<const AdvancedCoordinateList> advanced_coordinates_;
};

// The setup bundle's parts have the wrong shapes: "malformed setup bundle".
struct MalformedBundle : std::runtime_error {
    MalformedBundle() : std::runtime_error("malformed setup bundle") {}
};

// 10 random hexadecimal digits and the last 5 digits of the epoch second.
std::string new_id();

}  // namespace gw
