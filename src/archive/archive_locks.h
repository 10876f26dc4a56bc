#pragma once
#include <mutex>
#include <shared_mutex>

#include "store/database.h"

namespace gw {

// Who may touch the archive folder and its records, and in which order the two locks are taken:
// always the gate first, then the lock, and let go in the reverse order.
// - The gate: the setup import replaces the whole archive and holds it alone; everything else
//   that reads or changes the archive holds it shared, so that nothing runs half before and
//   half after an import.
// - The lock: whoever chooses, creates or moves archive paths or changes frame records holds it
//   inside the gate, so that no file is recorded twice and no path is rewritten to a folder
//   another request has just recreated. Frame filing and the re-index take it themselves, under
//   an ArchiveUse their caller holds.

// Shared use of the archive: reading frames, an export, filing a batch of uploads.
class ArchiveUse {
  public:
    explicit ArchiveUse(Database& db) : gate_(db.archive_gate()) {}

  private:
    std::shared_lock<std::shared_mutex> gate_;
};

// A change of archive files or records: the gate shared, then the lock.
class ArchiveChange {
  public:
    explicit ArchiveChange(Database& db) : gate_(db.archive_gate()), lock_(db.archive_lock()) {}

  private:
    std::shared_lock<std::shared_mutex> gate_;  // taken first, let go last
    std::lock_guard<std::mutex> lock_;
};

// The whole archive, alone: the setup import.
class ArchiveReplace {
  public:
    explicit ArchiveReplace(Database& db) : gate_(db.archive_gate()) {}

  private:
    std::unique_lock<std::shared_mutex> gate_;
};

}  // namespace gw
