#include "support/test_db.h"

namespace gw::test {

TestDb::TestDb() { reopen(); }

TestDb::TestDb(const std::string& advanced_csv) {
    write_file(csv_path(), advanced_csv);
    reopen();
}

void TestDb::reopen() {
    db.reset();
    db = std::make_unique<Database>(db_path(), csv_path());
}

}  // namespace gw::test
