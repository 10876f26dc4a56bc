/*
 * Keeps deleted image records in a trash so that a delete can be undone. A delete calls
 * open_trash_entry, which copies the records, their facts and the run's import batches as JSON
 * text into trash_frames and trash_entries in state moving. Then close_trash_entry removes the
 * live rows and marks the entry done. An undo calls plan_trash_restore, which stores each frame's
 * new path and sets restoring. Then restore_trash_entry inserts the kept rows again and drops the
 * entry. The state column shows how far a delete or an undo has got.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include "common/json_values.h"
#include "common/timeutil.h"
#include "store/database.h"

namespace gw {
namespace {

// The ids as one JSON array parameter, read back with json_each: any number of ids in one
// statement.
Json id_array(const std::vector<long long>& ids) {
    // The ids {3, 7} become the text "[3,7]", which json_each turns back into the rows 3 and 7.
    return dump_compact(Json(ids));
}

// Inserts a row kept as JSON, its members limited to the table's own columns (a column dropped
// since cannot break the undo; one added since takes its default).
void insert_kept_row(Database& db, const std::string& table, const Json& row) {
    std::unordered_set<std::string> columns;
    for (const auto& c : db.query("SELECT name FROM pragma_table_info(?)", {table}))
        columns.insert(c["name"].get<std::string>());
    std::string names;
    Params values;
    for (const auto& [key, value] : row.items()) {
        if (!columns.contains(key)) continue;
        // Each column name is wrapped in double quotes, so a column named like an SQL keyword
        // still works.
        names += (names.empty() ? "\"" : ", \"") + key + "\"";
        values.push_back(value);
    }
    // When no key matches a column, nothing is inserted and no empty column list is sent to SQL.
    if (values.empty()) return;
    std::string marks;
    // There is one placeholder per value: three values give "?, ?, ?".
    for (std::size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
    db.execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values);
}

// A row as JSON text in the stored form: a number JSON cannot hold is kept as null and text that
// is not UTF-8 (never written by this program) is replaced, so neither can stop a delete.
std::string kept_text(const Json& row) {
    return dump_stored(row);
}

// Reads one row of ENTRY_SELECT. The field n is the frame count from its subquery.
TrashEntry entry_of(const Json& row) {
    return {row["id"].get<long long>(), row["created_at"].get<std::string>(),
            row["label"].get<std::string>(), row["state"].get<std::string>(),
            row["n"].get<long long>()};
}

// Frames are counted in a subquery, so an entry without frames shows n = 0.
constexpr const char* ENTRY_SELECT =
    "SELECT e.id, e.created_at, e.label, e.state,"
    " (SELECT COUNT(*) FROM trash_frames f WHERE f.entry_id = e.id) AS n FROM trash_entries e";

}  // namespace

// Returns the new entry's id. Returns 0, having written nothing, when none of the ids names a
// record. An id listed twice still matches its record once through IN.
long long Database::open_trash_entry(const std::vector<long long>& ids, const std::string& label,
                                     const std::optional<std::string>& run_id) {
    Transaction tx(*this);
    constexpr const char* IDS = "(SELECT value FROM json_each(?))";
    const Json records = query(
        std::string("SELECT * FROM images WHERE id IN ") + IDS + " ORDER BY id", {id_array(ids)});
    if (records.empty()) return 0;
    const Json batches =
        run_id ? query("SELECT * FROM import_batches WHERE run_id = ? ORDER BY id", {*run_id})
               : Json::array();
    execute("INSERT INTO trash_entries (created_at, label, state, batches) VALUES (?, ?, ?, ?)",
            {utc_now_iso(), label, trash_state::MOVING, dump_stored(batches)});
    const long long entry = last_insert_id();
    // A file that a record staying in the archive also names stays where it is.
    std::unordered_set<std::string> shared;
    // Example: ids {1, 2} where record 3, outside the delete, names the same a.fit as record 1.
    // Then a.fit is shared, and frame 1 is kept with no file.
    for (const auto& row :
         query(std::string("SELECT DISTINCT file FROM images WHERE id NOT IN ") + IDS +
                   " AND file IN (SELECT file FROM images WHERE id IN " + IDS + ")",
               {id_array(ids), id_array(ids)}))
        if (row["file"].is_string()) shared.insert(row["file"].get<std::string>());
    for (const auto& rec : records) {
        const long long id = rec["id"].get<long long>();
        // query_one gives null when the record has no facts row, and the facts column is then
        // stored as NULL.
        const Json facts = query_one("SELECT * FROM image_facts WHERE image_id = ?", {id});
        const bool stays =
            rec["file"].is_string() && shared.contains(rec["file"].get<std::string>());
        execute(
            "INSERT INTO trash_frames (entry_id, image_id, file, record, facts)"
            " VALUES (?, ?, ?, ?, ?)",
            {entry, id, stays ? Json() : rec["file"], kept_text(rec),
             facts.is_null() ? Json() : Json(kept_text(facts))});
    }
    tx.commit();
    return entry;
}

std::vector<TrashFrame> Database::trash_frames(long long entry_id) {
    std::vector<TrashFrame> out;
    for (const auto& row : query("SELECT image_id, file, restore_to FROM trash_frames"
                                 " WHERE entry_id = ? ORDER BY image_id",
                                 {entry_id}))
        out.push_back({row["image_id"].get<long long>(), text_or_none(row["file"]),
                       text_or_none(row["restore_to"])});
    return out;
}

std::vector<TrashEntry> Database::trash_entries() {
    std::vector<TrashEntry> out;
    // Newest first, by descending id.
    for (const auto& row : query(std::string(ENTRY_SELECT) + " ORDER BY e.id DESC"))
        out.push_back(entry_of(row));
    return out;
}

std::optional<TrashEntry> Database::trash_entry(long long entry_id) {
    const Json row = query_one(std::string(ENTRY_SELECT) + " WHERE e.id = ?", {entry_id});
    if (row.is_null()) return std::nullopt;
    return entry_of(row);
}

void Database::set_trash_state(long long entry_id, const std::string& state) {
    execute("UPDATE trash_entries SET state = ? WHERE id = ?", {state, entry_id});
}

// Deletes the live rows named by the entry's frames but leaves the copies in trash_frames, so an
// undo is still possible afterwards. The state becomes done in the same commit.
void Database::close_trash_entry(long long entry_id) {
    Transaction tx(*this);
    const char* FRAMES = "(SELECT image_id FROM trash_frames WHERE entry_id = ?)";
    execute(std::string("DELETE FROM images WHERE id IN ") + FRAMES, {entry_id});
    execute(std::string("DELETE FROM image_facts WHERE image_id IN ") + FRAMES, {entry_id});
    // Measured again after an undo.
    execute(std::string("DELETE FROM image_quality WHERE image_id IN ") + FRAMES, {entry_id});
    const Json kept = query_one("SELECT batches FROM trash_entries WHERE id = ?", {entry_id});
    // If the entry row is gone, there are no batches to delete.
    if (!kept.is_null())
        for (const auto& b : Json::parse(kept["batches"].get<std::string>()))
            execute("DELETE FROM import_batches WHERE id = ?", {b["id"]});
    set_trash_state(entry_id, trash_state::DONE);
    tx.commit();
}

// Removes the kept copies together with the entry. After this, the entry cannot be undone.
void Database::drop_trash_entry(long long entry_id) {
    Transaction tx(*this);
    execute("DELETE FROM trash_frames WHERE entry_id = ?", {entry_id});
    execute("DELETE FROM trash_entries WHERE id = ?", {entry_id});
    tx.commit();
}

// True as soon as one frame's image id names a live record in images. restore_trash_entry inserts
// rows with exactly these ids.
bool Database::trash_ids_taken(long long entry_id) {
    return !query_one(
                "SELECT 1 AS hit FROM trash_frames f JOIN images i ON i.id = f.image_id"
                " WHERE f.entry_id = ? LIMIT 1",
                {entry_id})
                .is_null();
}

// Each listed frame gets its restore_to, or NULL when it has none. Frames that are not in the list
// keep their old value.
void Database::plan_trash_restore(long long entry_id, const std::vector<TrashFrame>& frames) {
    Transaction tx(*this);
    for (const auto& f : frames)
        execute("UPDATE trash_frames SET restore_to = ? WHERE entry_id = ? AND image_id = ?",
                {f.restore_to ? Json(*f.restore_to) : Json(), entry_id, f.image_id});
    set_trash_state(entry_id, trash_state::RESTORING);
    tx.commit();
}

void Database::restore_trash_entry(long long entry_id) {
    Transaction tx(*this);
    for (const auto& row :
         query("SELECT record, facts, restore_to FROM trash_frames WHERE entry_id = ?"
               " ORDER BY image_id",
               {entry_id})) {
        Json rec = Json::parse(row["record"].get<std::string>());
        // A planned path replaces the kept file. Otherwise the record goes back with the file
        // value it was stored with.
        if (row["restore_to"].is_string()) rec["file"] = row["restore_to"];
        insert_kept_row(*this, "images", rec);
        if (row["facts"].is_string())
            insert_kept_row(*this, "image_facts", Json::parse(row["facts"].get<std::string>()));
    }
    const Json kept = query_one("SELECT batches FROM trash_entries WHERE id = ?", {entry_id});
    if (!kept.is_null())
        for (const auto& b : Json::parse(kept["batches"].get<std::string>()))
            if (query_one("SELECT 1 AS hit FROM import_batches WHERE id = ?", {b["id"]}).is_null())
                insert_kept_row(*this, "import_batches", b);
    // Once the rows are back, the entry and its frames are deleted, so the trash no longer lists
    // this entry.
    drop_trash_entry(entry_id);
    tx.commit();
}

}  // namespace gw
