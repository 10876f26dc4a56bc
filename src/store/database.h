#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

struct sqlite3;

namespace gw {

using Params = std::vector<Json>;

// The one storage object of the process: one SQLite connection, one re-entrant lock.
// Every operation holds the lock for all of its statements and its commit.
// Records are ordered JSON objects keyed by column name in column order.
class Database {
public:
    explicit Database(std::filesystem::path path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::recursive_mutex& lock() { return lock_; }

    // Settings store (values are JSON, stored one-line with \u escapes).
    Json setting(const std::string& key, const Json& fallback = nullptr);
    void set_setting(const std::string& key, const Json& value);
    Json all_settings();
    std::string image_dir();
    void make_backup();

    // Low-level access for the store's own topic files. Callers hold lock() around a
    // sequence of statements; a Transaction commits writes when it ends without an exception.
    Json query(const std::string& sql, const Params& params = {});      // array of records
    Json query_one(const std::string& sql, const Params& params = {});  // record or null
    long long execute(const std::string& sql, const Params& params = {});  // rows changed
    long long last_insert_id();
    sqlite3* conn() { return conn_; }

    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        void commit();

    private:
        Database& db_;
        std::unique_lock<std::recursive_mutex> hold_;
        bool owner_ = false;
        bool done_ = false;
    };

    // Catalogue (catalog_store.cpp)
    // Sites, rigs, panoramas (site_rig_pano_store.cpp)
    // Images, observations, import batches (image_store.cpp)
    // Setup import (import_bundle.cpp)

private:
    void create_schema();
    void migrate();

    std::filesystem::path path_;
    std::recursive_mutex lock_;
    sqlite3* conn_ = nullptr;
};

// 10 random hexadecimal digits and the last 5 digits of the epoch second.
std::string new_id();

}  // namespace gw
