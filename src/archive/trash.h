#pragma once
#include <string>
#include <vector>

namespace gw {

class Database;

// The folder inside the archive that deleted frames move into, one subfolder per delete, each
// keeping the frames' paths. No object folder can have this name (object folders have no dots).
inline constexpr const char* TRASH_FOLDER = ".trash";

enum class TrashOutcome {
    done,
    not_found,  // no such frames, run or trash entry
    taken,      // an undo: a record of the archive has one of the frames' ids now
    not_moved,  // a file could not be moved; nothing changed
};

struct DeleteResult {
    TrashOutcome outcome = TrashOutcome::not_found;
    long long entry_id = 0;
    long long n_frames = 0;
};

// Moves the frames' files into a new trash entry and their records (with side rows) into its
// log. Every step is recorded before it is taken, so that a process killed at any moment is
// finished by recover_trash: each frame ends either in the archive with its record or in the
// trash with its record in the log. Takes the archive's gate and lock.
DeleteResult delete_frames(Database& db, const std::vector<long long>& ids);
// The frames of one import run, with the run's import history.
DeleteResult delete_run(Database& db, const std::string& run_id);
// Puts an entry's files back where they were (a path taken since gets the archive's numbered
// suffix) and its records back with their ids.
TrashOutcome undo_delete(Database& db, long long entry_id);
// Removes every entry's files for good; gives how many entries went.
long long empty_trash(Database& db);
// Finishes whatever a killed process left under way: deletes and undos complete, emptying goes
// on. Called once at start, before any request.
void recover_trash(Database& db);

}  // namespace gw
