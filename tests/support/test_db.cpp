/*
 * Builds the database paths inside a folder and opens a Database there for tests.
 */
#include "support/test_db.h"

namespace gw::test {

DatabasePaths db_paths(const std::filesystem::path& dir) {
    return db_paths(dir, dir / "openned.csv");
}

DatabasePaths db_paths(const std::filesystem::path& dir,
                       const std::filesystem::path& advanced_csv) {
    return {dir / "gloamwick.db", advanced_csv, dir / "archive"};
}

TestDb::TestDb() {
    reopen();
}

TestDb::TestDb(const std::string& advanced_csv) {
    write_file(csv_path(), advanced_csv);
    reopen();
}

void TestDb::reopen() {
    // The old Database is destroyed first, so its connection to the file closes before a new one
    // opens.
    db.reset();
    db = std::make_unique<Database>(db_paths(dir));
}

}  // namespace gw::test
