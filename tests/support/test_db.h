#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/database.h"
#include "support/temp_dir.h"

namespace gw::test {

// The paths of a database in `dir`: "gloamwick.db", the advanced catalogue "openned.csv" (often
// absent: an empty advanced catalogue) and the archive folder "archive".
DatabasePaths db_paths(const std::filesystem::path& dir);
// The same with another advanced catalogue file.
DatabasePaths db_paths(const std::filesystem::path& dir, const std::filesystem::path& advanced_csv);
inline DatabasePaths db_paths(const TempDir& dir) {
    return db_paths(dir.path());
}
inline DatabasePaths db_paths(const TempDir& dir, const std::filesystem::path& advanced_csv) {
    return db_paths(dir.path(), advanced_csv);
}

// A Database on "gloamwick.db" in a fresh temporary folder. Opening seeds the curated catalogue;
// the advanced catalogue stays empty unless the lines of its file are given.
struct TestDb {
    TestDb();
    // `advanced_csv`: the text of the advanced catalogue file, written into the folder.
    explicit TestDb(const std::string& advanced_csv);

    Database& operator*() { return *db; }
    Database* operator->() { return db.get(); }
    std::filesystem::path db_path() const { return dir / "gloamwick.db"; }
    std::filesystem::path csv_path() const { return dir / "openned.csv"; }
    std::filesystem::path archive_path() const { return dir / "archive"; }
    // Closes the connection and opens the same file again, as a new start of the program does.
    void reopen();

    TempDir dir;
    std::unique_ptr<Database> db;
};

}  // namespace gw::test
