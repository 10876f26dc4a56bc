// Deleting a 1,000-frame import run into the trash and undoing it: files moved one by one, the
// records out and back in one transaction each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive.h"
#include "store/database.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Also the count each delete must report, so changing it changes what counts as a successful
// iteration.
constexpr int FRAMES = 1000;
constexpr const char* RUN = "run-bench-0001";

void BM_DeleteAndUndoRun(benchmark::State& state) {
    gw::test::TempDir dir;
    gw::Database db(gw::DatabasePaths{dir.path() / "gloamwick.db", dir.path() / "none.csv",
                                      dir.path() / "archive"});
    // Points image_dir at the folder the frames below are written into, so each record's relative
    // "file" path names a file that exists there.
    db.set_setting("image_dir", (dir.path() / "archive").string());
    {
        // All 1,000 inserts go through one transaction, committed before the archive is built and
        // timing starts.
        gw::Database::Transaction tx(db);
        for (int i = 0; i < FRAMES; ++i) {
            const std::string rel = "M 31/2024-01-10_2130/lights/f" + std::to_string(i) + ".fits";
            fs::create_directories((dir.path() / "archive" / rel).parent_path());
            // The filler content only needs to exist with a nonzero size for the delete to move
            // it.
            std::ofstream(dir.path() / "archive" / rel) << std::string(2880, 'x');
            const long long id = db.add_image(gw::Json{{"file", rel},
                                                       {"orig_name", "f.fits"},
                                                       {"object_name", "M 31"},
                                                       {"exposure", 300.0},
                                                       {"ingested_at", "2024-03-02T08:15:00"}});
            // Tagging every record with the same run id is what lets delete_run select all of
            // them.
            db.set_image_run(id, RUN);
        }
        tx.commit();
    }
    gw::Archive archive(db);
    for (auto _ : state) {
        const gw::DeleteResult r = archive.delete_run(RUN);
        // A partial delete stops the run rather than timing a smaller job.
        if (r.outcome != gw::TrashOutcome::done || r.n_frames != FRAMES) {
            state.SkipWithError("delete failed");
            break;
        }
        // Undo puts the run back so the next iteration deletes the same 1,000 frames again.
        if (archive.undo_delete(r.entry_id) != gw::TrashOutcome::done) {
            state.SkipWithError("undo failed");
            break;
        }
    }
}
// Wall-clock milliseconds, since the time goes to file moves and database writes rather than CPU.
BENCHMARK(BM_DeleteAndUndoRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
