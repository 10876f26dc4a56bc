/*
 * Wraps one SQLite prepared statement. The constructor prepares it, bind and bind_all fill
 * parameters from Json, step and run execute it, and column and row turn the current result row
 * into Json. The destructor finalizes the statement. check_sqlite turns any error code into a
 * DatabaseError carrying SQLite's message. The expected order is bind, then step or run, then
 * reset before running again.
 */
#include "store/statement.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include <sqlite3.h>

#include "store/database.h"

namespace gw {

// ROW and DONE are normal step results, not errors. Without a connection, the message comes from
// the code alone.
void check_sqlite(sqlite3* conn, int rc, std::string_view what) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    std::string message(what);
    message += ": ";
    message += conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
    throw DatabaseError(rc, message);
}

Statement::Statement(sqlite3* conn, std::string_view sql) : conn_(conn) {
    // The explicit byte length lets a string_view that is not null-terminated be prepared. Only
    // the first statement in the text is compiled.
    const int rc =
        sqlite3_prepare_v2(conn_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // A failed prepare may still leave a handle, so it is finalized before the throw.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        check_sqlite(conn_, rc, "prepare");
    }
    // Empty or comment-only SQL prepares without error but yields no statement, so it is refused
    // here.
    if (!stmt_) throw DatabaseError(SQLITE_MISUSE, "prepare: empty statement");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
        case Json::value_t::null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case Json::value_t::boolean:
            // true binds as 1 and false as 0.
            rc = sqlite3_bind_int64(stmt_, index, value.get<bool>() ? 1 : 0);
            break;
        case Json::value_t::number_integer:
            rc = sqlite3_bind_int64(stmt_, index, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // Values up to INT64_MAX bind as integers; larger ones bind as doubles and lose
            // precision, so 2^64-1 becomes about 1.8447e19.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                rc = sqlite3_bind_int64(stmt_, index, static_cast<std::int64_t>(u));
            else
                rc = sqlite3_bind_double(stmt_, index, static_cast<double>(u));
            break;
        }
        case Json::value_t::number_float:
            rc = sqlite3_bind_double(stmt_, index, value.get<double>());
            break;
        case Json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because the string belongs to the
            // caller's Json.
            rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        // Arrays, objects and other kinds throw, so callers must dump documents to text before
        // binding.
        default:
            throw DatabaseError(SQLITE_MISMATCH,
                                "parameter " + std::to_string(index) + " is not a storable value");
    }
    check_sqlite(conn_, rc, "bind");
}

void Statement::bind_all(const std::vector<Json>& values) {
    // SQLite numbers parameters from 1, so element 0 binds to ?1.
    for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code throws through check_sqlite.
    check_sqlite(conn_, rc, "step");
    return false;
}

long long Statement::run() {
    while (step()) {
    }
    // Gives the rows changed by the connection's latest insert, update or delete.
    return sqlite3_changes64(conn_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

Json Statement::column(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER:
            return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
        case SQLITE_FLOAT:
            return Json(sqlite3_column_double(stmt_, i));
        case SQLITE_TEXT:
        // A blob is read back as text; the text pointer is fetched before the byte count, and a
        // null pointer becomes an empty string.
        case SQLITE_BLOB: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            return Json(
                std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
        }
        // SQLITE_NULL, and any other type, reads as JSON null.
        default:
            return Json(nullptr);
    }
}

Json Statement::row() const {
    Json rec = Json::object();
    const int n = column_count();
    rec.get_ref<Json::object_t&>().reserve(static_cast<std::size_t>(n) +
                                           1);  // room for a marker key
    // Keys are the names SQLite reports, with any AS alias, so a later column with the same name
    // overwrites an earlier one.
    for (int i = 0; i < n; ++i) rec[sqlite3_column_name(stmt_, i)] = column(i);
    return rec;
}

}  // namespace gw
