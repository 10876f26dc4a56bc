/*
 * Tests two archive folder moves: rename_archive_folder moves or merges one object folder into
 * another, and move_object_files moves listed files into a new folder around a database-update
 * callback. The fixture wraps a temporary folder with helpers that write, read and check files by
 * relative path. The cases check whole moves and merges, and clashes that move and overwrite
 * nothing. They also check case-only renames, shared folders that must keep some files, and
 * putting every file back when the callback throws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "archive/rename.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

class RenameTest : public ::testing::Test {
  protected:
    void put(const std::string& rel, const std::string& bytes) {
        fs::create_directories((dir.path() / rel).parent_path());
        test::write_file(dir.path() / rel, bytes);
    }
    std::string get(const std::string& rel) const { return test::read_file(dir.path() / rel); }
    bool has(const std::string& rel) const { return fs::exists(dir.path() / rel); }

    test::TempDir dir;
};

TEST_F(RenameTest, MovesTheFolderWholeOrMergesIt) {
    put("My Blob/2024-03-01_2130/lights/a.fit", "A");
    put("My Blob/2024-03-01_2130/darks/d.fit", "D");
    // The names given are mapped to a folder form before use: "My Blob!" selects the folder "My
    // Blob", and the call moves it whole to "Blob 2".
    EXPECT_TRUE(rename_archive_folder(dir.path(), "My Blob!", "Blob 2"));
    EXPECT_FALSE(has("My Blob"));
    EXPECT_EQ(get("Blob 2/2024-03-01_2130/lights/a.fit"), "A");

    put("Other/2024-03-01_2130/lights/b.fit", "B");
    put("Other/2024-04-01_2200/flats/f.fit", "F");
    // "Blob 2" now exists, so "Other" is merged into it: the shared session gets b.fit beside
    // a.fit, and the new session comes over whole.
    EXPECT_TRUE(rename_archive_folder(dir.path(), "Other", "Blob 2"));
    EXPECT_FALSE(has("Other"));
    EXPECT_EQ(get("Blob 2/2024-03-01_2130/lights/a.fit"), "A");
    EXPECT_EQ(get("Blob 2/2024-03-01_2130/lights/b.fit"), "B");
    EXPECT_EQ(get("Blob 2/2024-04-01_2200/flats/f.fit"), "F");
    // A merged-in session gets all four frame-type folders.
    EXPECT_TRUE(fs::is_directory(dir.path() / "Blob 2/2024-04-01_2200/bias"));

    EXPECT_TRUE(rename_archive_folder(dir.path(), "Nothing here", "Blob 2"));  // no old folder
    // "Blob 2?" maps to the same folder as "Blob 2", so nothing moves and the call still reports
    // success.
    EXPECT_TRUE(rename_archive_folder(dir.path(), "Blob 2", "Blob 2?"));       // same folder
    EXPECT_EQ(get("Blob 2/2024-03-01_2130/lights/a.fit"), "A");
}

TEST_F(RenameTest, ClashMovesNothingAndOverwritesNothing) {
    put("Old/s1/lights/a.fit", "old a");
    put("Old/s1/lights/b.fit", "old b");
    put("New/s1/lights/b.fit", "new b");
    // Both folders hold s1/lights/b.fit, so the call returns false before any move; a.fit, which
    // would not clash, stays in Old as well.
    EXPECT_FALSE(rename_archive_folder(dir.path(), "Old", "New"));
    EXPECT_EQ(get("Old/s1/lights/a.fit"), "old a");
    EXPECT_EQ(get("Old/s1/lights/b.fit"), "old b");
    EXPECT_EQ(get("New/s1/lights/b.fit"), "new b");
    EXPECT_FALSE(has("New/s1/lights/a.fit"));

    put("Plain", "a file where the folder would go");
    // A plain file where the target folder would go is also a clash and likewise moves nothing.
    EXPECT_FALSE(rename_archive_folder(dir.path(), "Old", "Plain"));
    EXPECT_EQ(get("Old/s1/lights/a.fit"), "old a");
}

TEST_F(RenameTest, CaseOnlyRenameMovesTheFolder) {
    put("my target/s/lights/a.fit", "A");
    // Names that differ only in case are treated as a rename, so the folder takes the new
    // spelling.
    EXPECT_TRUE(rename_archive_folder(dir.path(), "my target", "My Target"));
    EXPECT_EQ(get("My Target/s/lights/a.fit"), "A");
}

TEST_F(RenameTest, ObjectFilesFromSeveralFoldersAndSharedFolders) {
    // Spelling variants of one name live in two folders; "M81 test" shares its folder (slug of
    // "M81 test!" too) with a record of another name, which must stay where it is.
    put("M 81 test/s1/lights/a.fit", "A");
    put("m81test/s2/lights/b.fit", "B");
    put("M81 test/s3/lights/c.fit", "C");
    put("M81 test/s3/lights/keep.fit", "K");
    put("M81 test/s9/darks/k2.fit", "K2");
    // gone.fit is listed to move but never written, and the call still succeeds without it.
    ObjectMove move;
    // The shared folder comes first: its files create the new folder, the others then merge.
    move.moving = {"M81 test/s3/lights/c.fit", "M81 test/s3/lights/gone.fit",
                   "M 81 test/s1/lights/a.fit", "m81test/s2/lights/b.fit"};
    move.staying = {"M81 test/s3/lights/keep.fit", "M81 test/s9/darks/k2.fit"};
    move.extra_folder = "M 81 test";
    move.new_folder = "Bode";
    bool ran = false;
    // The callback runs after the files have moved; the rollback test below shows a throw there
    // undoes the moves.
    EXPECT_TRUE(move_object_files(dir.path(), move, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(get("Bode/s1/lights/a.fit"), "A");
    EXPECT_EQ(get("Bode/s2/lights/b.fit"), "B");
    EXPECT_EQ(get("Bode/s3/lights/c.fit"), "C");
    // keep.fit and k2.fit are listed as staying, so the shared folder keeps them and is not
    // removed.
    EXPECT_EQ(get("M81 test/s3/lights/keep.fit"), "K");
    EXPECT_EQ(get("M81 test/s9/darks/k2.fit"), "K2");
    // Both emptied source folders are gone: the one named as extra_folder and m81test.
    EXPECT_FALSE(has("M 81 test"));
    EXPECT_FALSE(has("m81test"));
}

TEST_F(RenameTest, FailedDatabaseUpdatePutsEveryFileBack) {
    put("A/s/lights/a.fit", "A");
    put("B/s/lights/b.fit", "B");
    put("New/s/lights/n.fit", "N");
    // Fields in order are moving, staying, extra_folder and new_folder; New already holds n.fit,
    // which stays put.
    ObjectMove move{{"A/s/lights/a.fit", "B/s/lights/b.fit"}, {"New/s/lights/n.fit"}, "", "New"};
    // The callback's exception passes out of move_object_files, and every moved file is back in
    // its old place afterwards.
    EXPECT_THROW(
        move_object_files(dir.path(), move, [] { throw std::runtime_error("database is locked"); }),
        std::runtime_error);
    EXPECT_EQ(get("A/s/lights/a.fit"), "A");
    EXPECT_EQ(get("B/s/lights/b.fit"), "B");
    EXPECT_FALSE(has("New/s/lights/a.fit"));
    EXPECT_FALSE(has("New/s/lights/b.fit"));

    // Two folders bound for the same file: refused before anything moves.
    put("C/s/lights/a.fit", "C");
    // Both files would land on Fresh/s/lights/a.fit, so the call returns false, never runs the
    // callback and creates no folder.
    ObjectMove clash{{"A/s/lights/a.fit", "C/s/lights/a.fit"}, {}, "", "Fresh"};
    bool ran = false;
    EXPECT_FALSE(move_object_files(dir.path(), clash, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(has("Fresh"));
    EXPECT_EQ(get("C/s/lights/a.fit"), "C");
}

}  // namespace
}  // namespace gw
