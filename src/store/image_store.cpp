/*
 * Writes and reads the images table. Inserts build their SQL from IMAGE_COLUMNS and take each
 * value from a JSON record by key, repairing text to valid UTF-8. Readers either return JSON rows
 * through query or fill an ImageTable of typed cells plus one shared text buffer, read straight
 * from the SQLite connection while lock_ is held. Unresolved frames are matched by name_key and
 * can be renamed or linked to a catalogue object, which also moves the first folder segment of
 * their stored file path.
 */
#include <sqlite3.h>

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/timeutil.h"
#include "common/unicode.h"
#include "store/database.h"
#include "store/image_table.h"
#include "store/name_key.h"
#include "store/statement.h"

namespace gw {
namespace {

// Columns an ingest or re-index fills, in stored order (otype is left to the library edit).
constexpr std::array<std::string_view, 12> IMAGE_COLUMNS{
    "file",     "orig_name", "object_id", "object_name", "ra_hours", "dec_deg",
    "exposure", "date_obs",  "filter",    "telescope",   "imagetyp", "ingested_at"};
// The keys an added record must carry, even as null; any other column of IMAGE_COLUMNS is stored
// as NULL when absent.
constexpr std::array<std::string_view, 4> IMAGE_REQUIRED{"file", "orig_name", "object_name",
                                                         "ingested_at"};

// Unresolved means no catalogue object: null or empty text.
constexpr const char* UNRESOLVED = "(object_id IS NULL OR object_id = '')";

void require(const Json& rec, const auto& keys, const char* what) {
    // contains checks only that a key is present, so a key whose value is null passes.
    if (!rec.is_object()) throw std::invalid_argument(std::string(what) + ": record expected");
    for (auto key : keys)
        if (!rec.contains(std::string(key)))
            throw std::invalid_argument(std::string(what) + ": missing " + std::string(key));
}

Json value_or_null(const Json& rec, std::string_view key) {
    const auto it = rec.find(std::string(key));
    if (it == rec.end()) return nullptr;
    // Names from headers and uploads may not be valid UTF-8; the library must always serialise.
    if (it->is_string()) return repair_utf8(it->get_ref<const std::string&>());
    return *it;
}

// Appends the rows of a query to `table` as plain cells (the columns are taken from the first
// query); `params` are text. Gives the number of rows added. Called under the lock.
std::size_t append_rows(ImageTable& table, sqlite3* conn, const char* sql,
                        const std::vector<std::string>& params) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(conn, sql, -1, &st, nullptr);
    // The statement is finalized on every exit, including a throw from check_sqlite; when prepare
    // fails, st is null, and finalizing null does nothing.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(st, sqlite3_finalize);
    check_sqlite(conn, rc, "prepare");
    // Parameters are bound from 1. SQLITE_STATIC reads the caller's bytes without copying them,
    // which holds because params outlives every step below.
    for (std::size_t i = 0; i < params.size(); ++i)
        check_sqlite(conn,
                     sqlite3_bind_text64(st, static_cast<int>(i) + 1, params[i].data(),
                                         params[i].size(), SQLITE_STATIC, SQLITE_UTF8),
                     "bind");

    const int n = sqlite3_column_count(st);
    // Columns are set only on the first call, so later appends to the same table must select the
    // same columns in the same order, as repeated pages of SELECT * do.
    if (table.columns.empty())
        for (int i = 0; i < n; ++i) table.columns.emplace_back(sqlite3_column_name(st, i));
    std::size_t added = 0;
    for (;; ++added) {
        const int step = sqlite3_step(st);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) check_sqlite(conn, step, "step");
        for (int i = 0; i < n; ++i) {
            // One call into the connection per cell (each takes its mutex); the value is then
            // read without, which is safe while our own lock keeps every other user out.
            sqlite3_value* v = sqlite3_column_value(st, i);
            // Cells go in row by row, so with n columns, row r and column i sits at cells[r * n +
            // i]; a NULL takes the default branch and pushes the Cell as constructed.
            Cell c;
            switch (sqlite3_value_type(v)) {
                case SQLITE_INTEGER:
                    c.kind = Cell::Kind::integer;
                    c.integer = sqlite3_value_int64(v);
                    break;
                case SQLITE_FLOAT:
                    c.kind = Cell::Kind::real;
                    c.real = sqlite3_value_double(v);
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    // Blobs read as their bytes, as the JSON records give them.
                    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
                    const auto len = static_cast<std::size_t>(sqlite3_value_bytes(v));
                    c.kind = Cell::Kind::text;
                    // Text is stored as an offset and length into the shared buffer: a first value
                    // "M31" gets off 0 and len 3, and the next text starts at off 3.
                    c.off = table.text.size();
                    c.len = static_cast<std::uint32_t>(len);
                    if (p) table.text.append(p, len);
                    break;
                }
                default:
                    break;
            }
            table.cells.push_back(c);
        }
    }
    return added;
}

ImageTable read_table(sqlite3* conn, const char* sql, const std::vector<std::string>& params) {
    ImageTable table;
    append_rows(table, conn, sql, params);
    return table;
}

// Gives "INSERT INTO images (file, orig_name, …, ingested_at) VALUES (?, …, ?)" with 12 marks, in
// the same order image_params fills them.
std::string insert_image_sql() {
    std::string sql = "INSERT INTO images (";
    std::string marks;
    for (auto column : IMAGE_COLUMNS) {
        if (!marks.empty()) {
            sql += ", ";
            marks += ", ";
        }
        sql += column;
        marks += "?";
    }
    return sql + ") VALUES (" + marks + ")";
}

Params image_params(const Json& rec) {
    Params params;
    params.reserve(IMAGE_COLUMNS.size());
    for (auto column : IMAGE_COLUMNS) params.push_back(value_or_null(rec, column));
    return params;
}

}  // namespace

long long Database::add_image(const Json& rec) {
    require(rec, IMAGE_REQUIRED, "add_image");
    // The transaction keeps last_insert_id paired with this insert.
    Transaction tx(*this);
    execute(insert_image_sql(), image_params(rec));
    const long long id = last_insert_id();
    tx.commit();
    return id;
}

std::vector<long long> Database::add_images(const std::vector<Json>& recs) {
    // Every record is checked before any insert, so one bad record leaves the table unchanged.
    for (const auto& rec : recs) require(rec, IMAGE_REQUIRED, "add_images");
    std::vector<long long> ids;
    ids.reserve(recs.size());
    Transaction tx(*this);
    Statement st(conn_, insert_image_sql());
    for (const auto& rec : recs) {
        st.bind_all(image_params(rec));
        st.run();
        st.reset();
        // The ids follow the order of recs.
        ids.push_back(sqlite3_last_insert_rowid(conn_));
    }
    tx.commit();
    return ids;
}

Json Database::images() {
    return query("SELECT * FROM images ORDER BY id");
}

ImageTable Database::image_table() {
    // The lock is held through the whole read because append_rows reads cell values with no
    // further locking.
    std::lock_guard hold(lock_);
    return read_table(conn_, "SELECT * FROM images ORDER BY id", {});
}

long long Database::read_image_rows(ImageTable& into, std::optional<long long> after_id,
                                    std::size_t limit) {
    std::lock_guard hold(lock_);
    // after_id is a number written into the SQL; the rows are appended to `into`, so several pages
    // collect in one table.
    const std::string sql = "SELECT * FROM images" +
                            (after_id ? " WHERE id > " + std::to_string(*after_id) : "") +
                            " ORDER BY id LIMIT " + std::to_string(limit);
    append_rows(into, conn_, sql.c_str(), {});
    return change_count();
}

ImageTable Database::image_dates_of_object(const std::optional<std::string>& object_id,
                                           const std::string& object_name) {
    std::lock_guard hold(lock_);
    // A missing or empty object_id falls back to matching on object_name.
    if (object_id && !object_id->empty())
        return read_table(conn_, "SELECT date_obs FROM images WHERE object_id = ? ORDER BY id",
                          {*object_id});
    return read_table(conn_, "SELECT date_obs FROM images WHERE object_name = ? ORDER BY id",
                      {object_name});
}

std::optional<Json> Database::image(long long img_id) {
    Json rec = query_one("SELECT * FROM images WHERE id = ?", {img_id});
    if (rec.is_null()) return std::nullopt;
    return rec;
}

Json Database::images_of_object(const std::optional<std::string>& object_id,
                                const std::string& object_name) {
    if (object_id && !object_id->empty())
        return query("SELECT * FROM images WHERE object_id = ? ORDER BY id", {*object_id});
    return query("SELECT * FROM images WHERE object_name = ? ORDER BY id", {object_name});
}

Json Database::unresolved_images_named(const std::string& name) {
    const std::string key = name_key(name);
    std::lock_guard hold(lock_);
    Json out = Json::array();
    // Matching is done on name_key in C++, so every unresolved row is fetched and tested against
    // the key of `name`.
    for (auto& rec :
         query(std::string("SELECT * FROM images WHERE ") + UNRESOLVED + " ORDER BY id"))
        if (name_key(rec["object_name"]) == key) out.push_back(std::move(rec));
    return out;
}

namespace {

// The stored path with `new_folder` as its first segment.
Json in_folder(const Json& file, const std::string& new_folder) {
    if (!file.is_string()) return file;
    const std::string& path = file.get_ref<const std::string&>();
    const auto slash = path.find('/');
    // A non-text file, a path without a slash, or a path already in new_folder stays as it is;
    // "Unknown/a.fit" with new_folder "M31" becomes "M31/a.fit".
    if (slash == std::string::npos || path.substr(0, slash) == new_folder) return file;
    return new_folder + path.substr(slash);
}

}  // namespace

long long Database::retarget_unresolved(const std::string& name, const std::string& new_folder,
                                        const std::string& set_sql, const Params& values) {
    const std::string key = name_key(name);
    Transaction tx(*this);
    const Json rows = query(std::string("SELECT id, file, object_name FROM images WHERE ") +
                            UNRESOLVED + " ORDER BY id");
    // The placeholders of set_sql come first and are filled from values in order; file and id are
    // then appended for the last two marks.
    const std::string sql = "UPDATE images SET " + set_sql + ", file = ? WHERE id = ?";
    long long changed = 0;
    // The scan and all the updates share one transaction, and the count is the number of rows
    // whose name key matched.
    for (const auto& row : rows) {
        if (name_key(row["object_name"]) != key) continue;
        Params params = values;
        params.push_back(in_folder(row["file"], new_folder));
        params.push_back(row["id"]);
        execute(sql, params);
        ++changed;
    }
    tx.commit();
    return changed;
}

long long Database::rename_images(const std::string& old_name, const std::string& new_name,
                                  const std::optional<std::string>& otype,
                                  const std::string& new_folder) {
    // When otype is absent, NULL is written to that column.
    return retarget_unresolved(old_name, new_folder, "object_name = ?, otype = ?",
                               {new_name, otype ? Json(*otype) : Json(nullptr)});
}

long long Database::link_images(const std::string& name, const LinkTarget& target,
                                const std::string& new_folder) {
    // The catalogue gives the type, as it does for frames that resolved at ingest.
    return retarget_unresolved(
        name, new_folder, "object_id = ?, object_name = ?, otype = NULL, ra_hours = ?, dec_deg = ?",
        {target.object_id, target.object_name, target.ra_hours ? Json(*target.ra_hours) : Json(),
         target.dec_deg ? Json(*target.dec_deg) : Json()});
}

}  // namespace gw
