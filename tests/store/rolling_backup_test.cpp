#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/atomic_file.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// The backup is written beside the old one and renamed over it: what a start leaves is a whole
// copy of the database, and the half-written copy of a run killed mid-way does not linger.
TEST(RollingBackup, ReplacesTheOldCopyWholeAndSweepsHalfWrittenOnes) {
    TestDb t;
    t->add_site("Hill", 1, 2, 0);
    const fs::path stale = t.dir / (std::string(ATOMIC_TEMP_PREFIX) + "0123456789abcdef");
    write_file(stale, "half a backup");
    write_file(t.dir / "gloamwick.db.backup", "an older backup");
    t.reopen();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(read_file(t.dir / "gloamwick.db.backup"), read_file(t.db_path()));
    for (const auto& entry : fs::directory_iterator(t.dir.path()))
        EXPECT_FALSE(is_atomic_temp_name(entry.path().filename().string())) << entry.path();
}

}  // namespace
}  // namespace gw::test
