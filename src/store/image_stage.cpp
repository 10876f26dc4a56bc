/*
 * Creates a uniquely named scratch SQLite file beside the main database and fills its one table
 * with checked image entries in a single transaction. It then closes its connection so that the
 * main connection can attach the file, and the destructor deletes the file. sweep_image_stages
 * deletes leftover files found by the same name prefix. After stage returns, conn_ is null, so
 * stage is called once per object.
 */
#include "store/image_stage.h"

#include <string>
#include <system_error>

#include <sqlite3.h>

#include "common/exposure.h"
#include "common/ids.h"
#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "store/bundle_entry.h"
#include "store/statement.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

// The prefix ties scratch files to one database: for "gw.db" they are named "gw.db-stage-"
// followed by the hex id, and the sweep matches on that prefix.
std::string stage_prefix(const fs::path& database_file) {
    return utf8_of(database_file.filename()) + "-stage-";
}

void run(sqlite3* conn, const char* sql) {
    check_sqlite(conn, sqlite3_exec(conn, sql, nullptr, nullptr, nullptr), sql);
}

}  // namespace

ImageStage::ImageStage(const fs::path& database_file)
    : path_(database_file.parent_path() / path_of_utf8(stage_prefix(database_file) + uuid4_hex())) {
    const int rc = sqlite3_open_v2(utf8_of(path_).c_str(), &conn_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails, and the destructor never runs for
    // a constructor that throws, so the handle is closed and the partial file removed here before
    // rethrowing.
    try {
        check_sqlite(conn_, rc, "cannot open the import's scratch file");
        // Scratch rows: a crash loses nothing that matters, so nothing is journalled or synced.
        run(conn_, "PRAGMA journal_mode = OFF");
        run(conn_, "PRAGMA synchronous = OFF");
        const std::string create =
            std::string("CREATE TABLE ") + TABLE + " (seq INTEGER PRIMARY KEY, " + COLUMNS + ")";
        run(conn_, create.c_str());
    } catch (...) {
        close();
        std::error_code ec;
        fs::remove(path_, ec);
        throw;
    }
}

ImageStage::~ImageStage() {
    close();
    // Removal errors go into ec and are ignored, so destruction does not throw over a file that is
    // already gone.
    std::error_code ec;
    fs::remove(path_, ec);
}

void ImageStage::close() {
    sqlite3_close_v2(conn_);
    conn_ = nullptr;
}

long long ImageStage::stage(const Json& images) {
    long long dropped = 0;
    {
        // The inner block destroys the insert statement before COMMIT and close, so no open
        // statement stays on the connection.
        run(conn_, "BEGIN");
        Statement insert(conn_, std::string("INSERT INTO ") + TABLE + " (" + COLUMNS +
                                    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& im : images) {
            entry_object(im);
            const auto file = safe_rel(entry_text(im, "file"));
            if (!file) {
                ++dropped;
                continue;
            }
            // The values must follow the COLUMNS order; seq is left out, so SQLite gives each row
            // the next rowid, which records the order of the entries.
            insert.bind_all(
                {entry_value(im, "id", nullptr), *file, entry_value(im, "orig_name", ""),
                 entry_value(im, "object_id", nullptr), entry_value(im, "object_name", ""),
                 entry_value(im, "otype", nullptr), entry_value(im, "ra_hours", nullptr),
                 entry_value(im, "dec_deg", nullptr),
                 sane_exposure(entry_value(im, "exposure", nullptr)),
                 entry_value(im, "date_obs", nullptr), entry_value(im, "filter", nullptr),
                 entry_value(im, "telescope", nullptr), entry_value(im, "imagetyp", nullptr),
                 entry_value(im, "ingested_at", "")});
            insert.run();
            insert.reset();
        }
    }
    run(conn_, "COMMIT");
    close();
    return dropped;
}

void sweep_image_stages(const fs::path& database_file) {
    const std::string prefix = stage_prefix(database_file);
    std::error_code ec;
    // An error while listing the directory ends the sweep quietly, and a file that fails to delete
    // does not stop the others.
    for (fs::directory_iterator it(database_file.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code remove_ec;
        if (utf8_of(it->path().filename()).starts_with(prefix)) fs::remove(it->path(), remove_ec);
    }
}

}  // namespace gw
