/*
 * Exercises AtomicFile, write_file_atomic and sweep_atomic_temps. The target changes only when
 * commit is called, and afterwards each test counts directory entries to show that no temporary
 * remains, whether the write was committed, abandoned by an exception or never started because its
 * folder was missing.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string read_all(const fs::path& p) {
    return test::read_file(p);
}

// Counts entries in a directory; a count of 1 means only the target is left.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesTargetOnlyOnCommit) {
    TempDir dir;
    const fs::path target = dir.path() / "a.bin";
    write_file_atomic(target, "old");
    {
        AtomicFile file(target);
        file.write("new contents");
        EXPECT_EQ(read_all(target), "old");  // not visible before the commit
        EXPECT_TRUE(is_atomic_temp_name(file.temp_path().filename().string()));
        file.commit();
    }
    EXPECT_EQ(read_all(target), "new contents");
    // The one remaining entry is the target; the temporary no longer exists after commit.
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, AbandonedWriteLeavesTargetAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir.path() / "keep.txt";
    write_file_atomic(target, "good");
    try {
        // The exception leaves this scope without commit, so destruction alone must discard the
        // temporary and keep the old contents.
        AtomicFile file(target);
        file.write("half");
        throw std::runtime_error("client went away");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(read_all(target), "good");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, MissingFolderThrowsAndSweepRemovesOnlyTemporaries) {
    TempDir dir;
    // A missing parent folder makes the constructor throw; it does not create folders.
    EXPECT_THROW(AtomicFile(dir.path() / "no" / "such" / "f"), fs::filesystem_error);
    std::ofstream(dir.path() / ".gwtmp-0123abcd") << "stale";
    std::ofstream(dir.path() / "frame.fits") << "keep";
    // Only the name matching the temporary pattern is counted and removed.
    EXPECT_EQ(sweep_atomic_temps(dir.path()), 1u);
    EXPECT_TRUE(fs::exists(dir.path() / "frame.fits"));
    EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace gw
