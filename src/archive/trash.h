#pragma once

namespace gw {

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

}  // namespace gw
