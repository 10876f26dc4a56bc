/*
 * Tests the archive trash: deleting frames or a whole run moves their files under .trash/<entry
 * id> and their records into a trash log, undo puts both back with their old ids, and emptying
 * drops them for good. The fixture writes frames whose bytes are "bytes of " plus their path and
 * records them as an ingest would, with an optional run id. One case forks a child that deletes or
 * undoes 600 frames and kills it part-way. After recover_trash it checks that each frame is either
 * in the archive with its record or in the trash with its log entry.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// An archive of frames whose bytes name them, recorded as an ingest would.
class TrashTest : public ::testing::Test {
  protected:
    // Points image_dir at the test archive so Archive works on the same files the helpers write.
    void SetUp() override { db->set_setting("image_dir", db.archive_path().string()); }

    // Writes the file, then records it with a fixed object, exposure and ingest time; the run id
    // is set by a separate call after the insert.
    long long add(const std::string& rel, const std::optional<std::string>& run = std::nullopt) {
        fs::create_directories((db.archive_path() / rel).parent_path());
        test::write_file(db.archive_path() / rel, "bytes of " + rel);
        const long long id = db->add_image(Json{{"file", rel},
                                                {"orig_name", fs::path(rel).filename().string()},
                                                {"object_name", "M 31"},
                                                {"object_id", "M31"},
                                                {"exposure", 120.0},
                                                {"ingested_at", "2024-01-01T00:00:00"}});
        if (run) db->set_image_run(id, *run);
        return id;
    }
    bool on_disk(const std::string& rel) const { return fs::exists(db.archive_path() / rel); }
    std::string bytes(const std::string& rel) const {
        return test::read_file(db.archive_path() / rel);
    }
    // Ids currently in images as a set, so comparisons ignore order.
    std::set<long long> ids() {
        std::set<long long> out;
        for (const auto& r : db->images()) out.insert(r["id"].get<long long>());
        return out;
    }

    test::TestDb db;
};

TEST_F(TrashTest, DeleteMovesFilesAndRecordsOutAndUndoBringsBothBackWithTheirIds) {
    const long long a = add("M 31/2024-01-01_2100/lights/a.fit");
    const long long b = add("M 31/2024-01-01_2100/lights/b.fit");
    const long long c = add("M 31/2024-01-01_2100/lights/c.fit");
    // Marks b rejected so the test can see this side row leave with the frame and come back on
    // undo.
    db->set_rejected({b}, true);

    // Id 999 has no record and is passed over: two frames are deleted and the outcome is still
    // done.
    const DeleteResult r = Archive(*db).delete_frames({a, b, 999});
    ASSERT_EQ(r.outcome, TrashOutcome::done);
    EXPECT_EQ(r.n_frames, 2);
    EXPECT_EQ(ids(), (std::set<long long>{c}));
    EXPECT_FALSE(on_disk("M 31/2024-01-01_2100/lights/a.fit"));
    // Trashed files keep their relative path below .trash/<entry_id>/.
    const std::string kept =
        ".trash/" + std::to_string(r.entry_id) + "/M 31/2024-01-01_2100/lights/";
    EXPECT_EQ(bytes(kept + "a.fit"), "bytes of M 31/2024-01-01_2100/lights/a.fit");
    EXPECT_TRUE(db->rejected_image_ids().empty());

    // A new frame took a's name meanwhile: a comes back beside it with the numbered suffix.
    const long long d = add("M 31/2024-01-01_2100/lights/a.fit");
    // d now holds a's path, so the undo puts a beside it as a_2.fit and updates a's record to that
    // path.
    ASSERT_EQ(Archive(*db).undo_delete(r.entry_id), TrashOutcome::done);
    EXPECT_EQ(ids(), (std::set<long long>{a, b, c, d}));
    EXPECT_EQ(db->image(a)->at("file"), "M 31/2024-01-01_2100/lights/a_2.fit");
    EXPECT_EQ(bytes("M 31/2024-01-01_2100/lights/a_2.fit"),
              "bytes of M 31/2024-01-01_2100/lights/a.fit");
    EXPECT_EQ(db->image(b)->at("file"), "M 31/2024-01-01_2100/lights/b.fit");
    EXPECT_TRUE(on_disk("M 31/2024-01-01_2100/lights/b.fit"));
    EXPECT_EQ(db->rejected_image_ids(), std::vector<long long>{b});  // side rows come back too
    // A finished undo removes both the entry's folder and its log entry, which is why a second
    // undo finds nothing.
    EXPECT_FALSE(fs::exists(db.archive_path() / ".trash" / std::to_string(r.entry_id)));
    EXPECT_TRUE(db->trash_entries().empty());
    EXPECT_EQ(Archive(*db).undo_delete(r.entry_id), TrashOutcome::not_found);  // only once
}

TEST_F(TrashTest, ARunGoesWholeWithItsHistoryAndEmptyingRemovesItForGood) {
    const long long a = add("M 31/s/lights/a.fit", "run-0001");
    const long long b = add("M 31/s/lights/b.fit", "run-0001");
    const long long other = add("M 31/s/lights/c.fit", "run-0002");
    // A batch for run-0001, so the test can see delete_run remove this import history and undo
    // restore it.
    ImportBatch batch;
    batch.created_at = "2024-01-01T00:00:00";
    batch.object_name = batch.slug = "M 31";
    batch.session = "s";
    batch.frame = "light";
    batch.n_files = 2;
    batch.image_dir = "x";
    batch.run_id = "run-0001";
    db->add_import_batch(batch);
    EXPECT_EQ(Archive(*db).delete_run("nothing-like-it").outcome, TrashOutcome::not_found);

    const DeleteResult r = Archive(*db).delete_run("run-0001");
    ASSERT_EQ(r.outcome, TrashOutcome::done);
    EXPECT_EQ(r.n_frames, 2);
    EXPECT_EQ(ids(), (std::set<long long>{other}));
    EXPECT_TRUE(db->import_batches().empty());
    // The re-index does not take the trash for new frames.
    ASSERT_EQ(Archive(*db).undo_delete(r.entry_id), TrashOutcome::done);
    EXPECT_EQ(ids(), (std::set<long long>{a, b, other}));
    EXPECT_EQ(db->import_batches().size(), 1u);

    // Deleting a again and then emptying the trash returns 1 here, for one entry holding one
    // frame; it removes .trash entirely, and the entry can no longer be undone.
    const DeleteResult again = Archive(*db).delete_frames({a});
    EXPECT_EQ(Archive(*db).empty_trash(), 1);
    EXPECT_FALSE(fs::exists(db.archive_path() / ".trash"));
    EXPECT_EQ(Archive(*db).undo_delete(again.entry_id), TrashOutcome::not_found);
    EXPECT_EQ(ids(), (std::set<long long>{b, other}));
}

TEST_F(TrashTest, UndoIsRefusedWhileAnotherRecordHasADeletedId) {
    const long long a = add("M 31/s/lights/a.fit");
    const DeleteResult r = Archive(*db).delete_frames({a});
    // A restored setup may bring a record with that id.
    db->execute(
        "INSERT INTO images (id, file, orig_name, object_name, ingested_at)"
        " VALUES (?, 'x.fit', 'x.fit', 'X', 'now')",
        {a});
    // Undo answers taken instead of reusing or changing the id, and the entry stays for a later
    // attempt.
    EXPECT_EQ(Archive(*db).undo_delete(r.entry_id), TrashOutcome::taken);
    EXPECT_EQ(db->trash_entries().size(), 1u);  // still there to undo later
}

TEST_F(TrashTest, AFileAnotherRecordAlsoNamesStaysInPlace) {
    const long long a = add("M 31/s/lights/a.fit");
    // A second record naming the same file: deleting a removes only a's record and leaves the file
    // for twin.
    const long long twin = db->add_image(Json{{"file", "M 31/s/lights/a.fit"},
                                              {"orig_name", "a.fit"},
                                              {"object_name", "M 31"},
                                              {"ingested_at", "now"}});
    ASSERT_EQ(Archive(*db).delete_frames({a}).outcome, TrashOutcome::done);
    EXPECT_TRUE(on_disk("M 31/s/lights/a.fit"));
    EXPECT_EQ(ids(), (std::set<long long>{twin}));
}

// Every frame is either in the archive with its record or in the trash with its record in the
// trash log, whenever the process died.
void expect_nothing_lost(Database& db, const fs::path& archive, const std::set<long long>& all) {
    std::set<long long> seen;
    for (const auto& r : db.images()) {
        const long long id = r["id"].get<long long>();
        EXPECT_TRUE(fs::exists(archive / r["file"].get<std::string>())) << id;
        seen.insert(id);
    }
    for (const TrashEntry& e : db.trash_entries()) {
        // Recovery must have brought every entry to DONE; any other state means a half-finished
        // move survived it.
        EXPECT_EQ(e.state, trash_state::DONE);
        for (const TrashFrame& f : db.trash_frames(e.id)) {
            EXPECT_TRUE(fs::exists(archive / ".trash" / std::to_string(e.id) / *f.file))
                << f.image_id;
            // insert().second is false when an id is both live and trashed, or trashed twice.
            EXPECT_TRUE(seen.insert(f.image_id).second) << f.image_id << " twice";
        }
    }
    // No frame may vanish either: live and trashed ids together must be exactly the ids created.
    EXPECT_EQ(seen, all);
}

TEST_F(TrashTest, AKillAtAnyMomentOfADeleteOrUndoLosesNothing) {
    // Many frames, so the moves last long enough for the parent to catch the child part-way.
    constexpr int FRAMES = 600;
    std::set<long long> all;
    std::vector<long long> list;
    for (int i = 0; i < FRAMES; ++i) {
        const long long id = add("M 31/s/lights/f" + std::to_string(i) + ".fit");
        all.insert(id);
        list.push_back(id);
    }
    // Kill points spread over the moves: after the first file, a third, two thirds, or none.
    for (int wait_for : {1, FRAMES / 3, 2 * FRAMES / 3}) {
        for (bool undo : {false, true}) {
            const std::vector<TrashEntry> before = db->trash_entries();
            const long long entry = before.empty() ? 0 : before.front().id;
            // An undo needs an entry left by the killed delete; when there is none, that pass is
            // skipped.
            if (undo && entry == 0) continue;
            // Closes the parent's connection before fork so parent and child never share one open
            // database handle.
            db.db.reset();  // the child opens the file on its own
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The child opens its own Database and leaves by _exit, skipping gtest and the
                // parent's destructors.
                Database own(test::db_paths(db.dir));
                if (undo)
                    Archive(own).undo_delete(entry);
                else
                    Archive(own).delete_frames(list);
                _exit(0);
            }
            // Waits for the files to start moving, then kills the child mid-way.
            const fs::path watched =
                undo ? db.archive_path() / "M 31/s/lights" : db.archive_path() / ".trash";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Polls the file count without sleeping and gives up after 20 seconds, so a child that
            // never moves enough files cannot hang the test.
            for (;;) {
                std::error_code ec;
                long long n = 0;
                for (fs::recursive_directory_iterator it(watched, ec), end; !ec && it != end;
                     it.increment(ec))
                    n += it->is_regular_file();
                if (n >= wait_for || std::chrono::steady_clock::now() > deadline) break;
            }
            // SIGKILL cannot be caught, so the child gets no chance to tidy up; waitpid reaps it
            // before the parent reopens the database.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);

            db.reopen();
            // Recovery runs on the half-done state before the check.
            Archive(*db).recover_trash();
            expect_nothing_lost(*db, db.archive_path(), all);
            // Stops at the first failing kill point, since later rounds would start from a broken
            // state.
            if (HasFailure()) return;
        }
        // Back to a whole archive for the next kill point.
        for (const TrashEntry& e : db->trash_entries()) Archive(*db).undo_delete(e.id);
        ASSERT_EQ(ids(), all);
    }
}

}  // namespace
}  // namespace gw
