#include "store/database.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "common/atomic_file.h"
#include "common/ids.h"
#include "common/timeutil.h"
#include "common/utf8_path.h"
#include "store/image_stage.h"
#include "store/statement.h"

namespace gw {

Database::Database(DatabasePaths paths) : paths_(std::move(paths)) {
    // What a setup import killed half-way left: its staged rows, never part of the database.
    sweep_image_stages(paths_.file);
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

Database::~Database() {
    sqlite3_close_v2(conn_);
}

void Database::open_connection() {
    // Our own re-entrant lock serialises every use; the full mutex keeps a stray unlocked use safe.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(utf8_of(path()).c_str(), &conn_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = "cannot open database " + utf8_of(path()) + ": " +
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
    if (outermost_ && sqlite3_get_autocommit(c) == 0)
        sqlite3_exec(c, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The previous copy is replaced only by a complete one: the new copy is written beside it,
// synced and renamed over it, so a crash at any moment leaves one good backup. It runs at the
// end of opening, when everything is committed and nothing else uses the file.
long long Database::change_count() {
    std::lock_guard hold(lock_);
    // data_version moves when another connection (a tool, a second instance) commits.
    const Json other = query_one("PRAGMA data_version");
    return static_cast<long long>(sqlite3_total_changes64(conn_)) +
           other.value("data_version", 0LL);
}

void Database::make_backup() {
    try {
        std::error_code ec;
        const std::filesystem::path file = path();
        if (!std::filesystem::is_regular_file(file, ec) ||
            std::filesystem::file_size(file, ec) == 0 || ec)
            return;
        // Copies that an earlier run left half-written when it was killed.
        sweep_atomic_temps(file.parent_path());
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        std::filesystem::path target = file;
        target += ".backup";
        AtomicFile out(target);
        std::vector<char> chunk(1 << 20);
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (in.gcount() > 0) out.write(chunk.data(), static_cast<std::size_t>(in.gcount()));
        }
        if (in.bad()) return;
        out.commit();
    } catch (const std::exception&) {
        // The rolling backup never fails the opening; the earlier copy stays as it was.
    }
}

std::string new_id() {
    char digits[8];
    const auto seconds = static_cast<long long>(epoch_now());
    std::snprintf(digits, sizeof digits, "%05lld", seconds % 100000);
    return uuid4_hex().substr(0, 10) + digits;
}

}  // namespace gw
