#include <gtest/gtest.h>

#include "backup/restore_stage.h"
#include "backup/temp_sweep.h"
#include "support/temp_dir.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// What a killed export or import left is removed at start: spools beside the database and
// restore temporaries at any depth of the archive and panorama folders; nothing else, and
// nothing through a link.
TEST(BackupTempSweepTest, RemovesOnlyLeftoversOfKilledRuns) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path archive = dir / "archive";
    const fs::path panos = data / "panos";
    const fs::path outside = dir / "outside";
    const std::string hex32(32, 'a');
    const std::string temp16 = ".gwtmp-restore-0123456789abcdef";
    const std::vector<fs::path> leftovers{
        data / (".export-" + hex32 + ".zip"),
        data / (".import-" + std::string(16, '0') + std::string(16, 'f') + ".zip"),
        archive / "M31/2024-10-01/lights" / temp16,
        archive / temp16,
        panos / temp16,
    };
    const std::vector<fs::path> kept{
        data / "gloamwick.db",
        data / (".export-" + std::string(31, 'a') + ".zip"),
        data / (".export-" + std::string(32, 'A') + ".zip"),
        data / ("export-" + hex32 + ".zip"),
        archive / "M31/2024-10-01/lights/a.fits",
        archive / "M31/.gwtmp-restore-short",
        archive / (".export-" + hex32 + ".zip"),  // spools live only beside the database
        outside / temp16,
    };
    for (const auto& p : leftovers) write_file(p, "x");
    for (const auto& p : kept) write_file(p, "x");
    fs::create_directory_symlink(outside, archive / "link");

    EXPECT_EQ(sweep_backup_temps(data, {archive, panos}), leftovers.size());
    for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    // Missing folders are no error.
    EXPECT_EQ(sweep_backup_temps(dir / "none", {dir / "none2"}), 0u);
}

TEST(BackupTempSweepTest, RestoreTemporariesAreRecognised) {
    RestoreStage stage;
    TempDir dir;
    std::vector<fs::path> seen;
    stage.stage(dir / "a/b.fits", [&](const RestoreStage::Writer& write) {
        for (const auto& e : fs::directory_iterator(dir / "a")) seen.push_back(e.path());
        write("x", 1);
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(is_restore_temp_name(seen[0].filename().string())) << seen[0];
}

}  // namespace
}  // namespace gw::test
