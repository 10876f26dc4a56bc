#pragma once
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "archive/library_edit.h"
#include "archive/trash.h"
#include "common/json.h"

namespace gw {

class Database;
struct Resolver;
struct Upload;
struct IngestResult;
class Archive;

// Who may touch the archive folder and its records, and in which order the two locks are taken:
// always the gate first, then the lock, and let go in the reverse order.
// - The gate: the setup import replaces the whole archive and holds it alone; everything else
//   that reads or changes the archive holds it shared, so that nothing runs half before and
//   half after an import.
// - The lock: whoever chooses, creates or moves archive paths or changes frame records holds it
//   inside the gate, so that no file is recorded twice and no path is rewritten to a folder
//   another request has just recreated.
// Archive's own operations take what they need; callers take a hold only around work of their
// own that spans several steps (a batch of uploads, an export, the setup import).

// Shared use of the archive: reading frames, an export, filing a batch of uploads.
class ArchiveUse {
  public:
    explicit ArchiveUse(Archive& archive);

  private:
    std::shared_lock<std::shared_mutex> gate_;
};

// A change of archive files or records: the gate shared, then the lock.
class ArchiveChange {
  public:
    explicit ArchiveChange(Archive& archive);

  private:
    std::shared_lock<std::shared_mutex> gate_;  // taken first, let go last
    std::lock_guard<std::mutex> lock_;
};

// The whole archive, alone: the setup import.
class ArchiveReplace {
  public:
    explicit ArchiveReplace(Archive& archive);

  private:
    std::unique_lock<std::shared_mutex> gate_;
};

// The archive of the user's frames: its folder (the image_dir setting), the records of its
// frames in the database, and every operation that files, finds, moves or deletes them. One per
// database for the life of the application; the operations take their own holds.
class Archive {
  public:
    explicit Archive(Database& db) : db_(db) {}
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    Database& db() { return db_; }
    // The archive folder as the settings name it now.
    std::filesystem::path folder();

    // Files one upload and records it; gives the ingest result (success or failure with its
    // message). Failures of the frame are results; database errors propagate, after the filed
    // file has been removed again. `folder` is the archive folder the caller read once for the
    // batch (its spool files are in it); `batch` is the caller's hold over the whole batch.
    // Takes the lock while it chooses the session and target and records the frame (ingest.cpp).
    IngestResult ingest(const ArchiveUse& batch, const std::filesystem::path& folder,
                        const Resolver& resolver, Upload& upload,
                        const std::optional<std::string>& frame_override,
                        const std::optional<std::string>& session_name);
    // Records one request's filed frames in the import history: one batch per object folder,
    // session folder and frame type, in order of first appearance; with a `run_id` merged into
    // that run's batches of earlier requests (import_batches.cpp).
    void record_imports(const std::vector<IngestResult>& results,
                        const std::filesystem::path& folder,
                        const std::optional<std::string>& run_id);

    // Records every .fit/.fits file below the archive folder that no image record names yet,
    // taking object and frame type from the folder layout where the file sits in it, else from
    // its header. Gives {found, added, skipped, failed}. Adds records only: moves, renames and
    // creates nothing. Holds the gate and the lock throughout, so no ingest files a frame between
    // the walk and the recording (reindex.cpp).
    Json reindex();

    // Moves the files of the unresolved object `name` (its records named alike, and its object
    // folder) into the object folder of `new_name`, then runs `update` (the records' change).
    // When `update` throws, the files go back. not_found when no unresolved record has that
    // name; not_moved (logged, nothing changed) when the files could not be moved
    // (library_edit.cpp).
    EditOutcome move_unresolved(const std::string& name, const std::string& new_name,
                                const std::function<void()>& update);

    // The trash (trash.cpp). Deletes move the frames' files into a new trash entry and their
    // records (with side rows) into its log. Every step is recorded before it is taken, so that
    // a process killed at any moment is finished by recover_trash: each frame ends either in the
    // archive with its record or in the trash with its record in the log.
    DeleteResult delete_frames(const std::vector<long long>& ids);
    // The frames of one import run, with the run's import history.
    DeleteResult delete_run(const std::string& run_id);
    // Puts an entry's files back where they were (a path taken since gets the archive's numbered
    // suffix) and its records back with their ids.
    TrashOutcome undo_delete(long long entry_id);
    // Removes every entry's files for good; gives how many entries went.
    long long empty_trash();
    // Finishes whatever a killed process left under way: deletes and undos complete, emptying
    // goes on. Called once at start, before any request.
    void recover_trash();

    // Gives every image record without a digest or header facts those (frames filed by an
    // earlier release, records of a restored setup), reading their files one at a time under the
    // gate and the lock; what was read is kept only when the record still names that file. Gives
    // how many records it completed; ends early, having recorded nothing for the file it was
    // reading, once `stop` is true (hash_pass.cpp).
    std::size_t hash_missing_frames(const std::atomic<bool>& stop);
    // Measures every light frame that has no quality yet (other records are marked skipped), one
    // file at a time, without the lock while the pixels are read and measured (an upload goes on
    // meanwhile); the result is kept only when the record still names that file. A frame whose
    // file cannot be read now is tried again at the next round. Gives how many it measured; ends
    // early once `stop` is true (quality_pass.cpp).
    std::size_t measure_missing_frames(const std::atomic<bool>& stop);

  private:
    friend class ArchiveUse;
    friend class ArchiveChange;
    friend class ArchiveReplace;

    Database& db_;
    std::shared_mutex gate_;
    std::mutex lock_;
};

}  // namespace gw
