#pragma once
// The library listing (GET /api/library) at the size of a whole archive: the payload is built
// once and shared. Requests that come while it is being built join that build instead of
// starting their own, and a built payload is sent again, without a copy, until any stored row
// changes. The database lock is held only while rows are read, a step at a time, never while
// they are grouped and written.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/imglib_payload.h"
#include "server/http_types.h"
#include "store/image_table.h"

namespace gw {

class Database;
struct Resolver;

// What one payload is made from, read as of one state of the database.
struct LibrarySnapshot {
    long long changes = 0;  // Database::change_count() of that state
    std::string image_dir;
    std::shared_ptr<const Resolver> resolver;
    ImageTable images;
    std::vector<long long> rejected;  // ids of the rejected records, ascending
};

// Image records read per hold of the database lock.
constexpr std::size_t LIBRARY_READ_STEP = 8192;

// Reads the snapshot in steps of `step` records, the lock released between steps; a write
// between two steps starts the reading again, and after a few such restarts the lock is held
// for the whole reading.
LibrarySnapshot read_library_snapshot(Database& db, std::size_t step = LIBRARY_READ_STEP);

std::string library_snapshot_text(const LibrarySnapshot& snapshot, PayloadStyle style,
                                  SessionFrames frames = SessionFrames::omitted);

class LibraryListing {
  public:
    explicit LibraryListing(Database& db, SessionFrames frames = SessionFrames::omitted)
        : db_(db), frames_(frames) {}

    // The payload for the library as it is now: the kept one when nothing changed since it was
    // read, else the one being built (joined) or a new build made on the calling thread.
    void reply(Reply& res);

    struct Build;

  private:
    // Either the kept payload or the build to wait for; `start` tells the caller to build it.
    struct Choice {
        SharedText ready;
        std::shared_ptr<Build> build;
        bool start = false;
    };
    Choice choose();
    SharedText run(const std::shared_ptr<Build>& build);
    void finish(const std::shared_ptr<Build>& build, SharedText text, long long changes);

    Database& db_;
    const SessionFrames frames_;
    std::mutex mutex_;
    // The last payload built and the newest change count a payload was read at; under mutex_.
    SharedText kept_;
    long long kept_changes_ = -1;
    std::shared_ptr<Build> building_;  // the newest build in progress; under mutex_
};

}  // namespace gw
