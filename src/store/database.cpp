#include "store/database.h"

#include <cstdio>
#include <system_error>

#include <sqlite3.h>

#include "common/ids.h"
#include "common/timeutil.h"
#include "shell/paths.h"
#include "store/statement.h"

namespace gw {

Database::Database(std::filesystem::path path)
    : Database(path, resource_dir() / "app" / "data" / "openned.csv") {}

Database::Database(std::filesystem::path path, std::filesystem::path advanced_csv)
    : path_(std::move(path)), advanced_csv_(std::move(advanced_csv)) {
    try {
        open_connection();
        create_schema();
        seed_catalog();
        seed_advanced_catalog();
        apply_popularity();
    } catch (...) {
        sqlite3_close_v2(conn_);
        conn_ = nullptr;
        throw;
    }
    make_backup();
}

Database::~Database() { sqlite3_close_v2(conn_); }

void Database::open_connection() {
    // Our own re-entrant lock serialises every use; the full mutex keeps a stray unlocked use safe.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path_.string().c_str(), &conn_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = "cannot open database " + path_.string() + ": " +
                                    (conn_ ? sqlite3_errmsg(conn_) : sqlite3_errstr(rc));
        throw DatabaseError(rc, message);
    }
    sqlite3_extended_result_codes(conn_, 0);
    sqlite3_busy_timeout(conn_, 5000);
}

Json Database::query(const std::string& sql, const Params& params) {
    std::lock_guard hold(lock_);
    Statement st(conn_, sql);
    st.bind_all(params);
    Json rows = Json::array();
    while (st.step()) rows.push_back(st.row());
    return rows;
}

Json Database::query_one(const std::string& sql, const Params& params) {
    std::lock_guard hold(lock_);
    Statement st(conn_, sql);
    st.bind_all(params);
    return st.step() ? st.row() : Json(nullptr);
}

long long Database::execute(const std::string& sql, const Params& params) {
    std::lock_guard hold(lock_);
    Statement st(conn_, sql);
    st.bind_all(params);
    return st.run();
}

long long Database::last_insert_id() {
    std::lock_guard hold(lock_);
    return sqlite3_last_insert_rowid(conn_);
}

// A savepoint opens a deferred transaction when none is open and nests inside one that is.
Database::Transaction::Transaction(Database& db) : db_(db), hold_(db.lock_) {
    outermost_ = sqlite3_get_autocommit(db_.conn_) != 0;
    db_.execute("SAVEPOINT gw_tx");
}

void Database::Transaction::commit() {
    if (done_) return;
    db_.execute("RELEASE gw_tx");
    done_ = true;
}

Database::Transaction::~Transaction() {
    if (done_) return;
    sqlite3* c = db_.conn_;
    sqlite3_exec(c, "ROLLBACK TO gw_tx", nullptr, nullptr, nullptr);
    sqlite3_exec(c, "RELEASE gw_tx", nullptr, nullptr, nullptr);
    // A failed COMMIT or an error that aborted the savepoint can leave the transaction open.
    if (outermost_ && sqlite3_get_autocommit(c) == 0) sqlite3_exec(c, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::make_backup() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec) || std::filesystem::file_size(path_, ec) == 0 || ec)
        return;
    std::filesystem::path target = path_;
    target += ".backup";
    std::filesystem::copy_file(path_, target, std::filesystem::copy_options::overwrite_existing, ec);
}

std::string new_id() {
    char digits[8];
    const auto seconds = static_cast<long long>(epoch_now());
    std::snprintf(digits, sizeof digits, "%05lld", seconds % 100000);
    return uuid4_hex().substr(0, 10) + digits;
}

}  // namespace gw
