#include "server/library_listing.h"

#include <optional>
#include <utility>
#include <vector>

#include "archive/imglib.h"
#include "server/router.h"
#include "store/database.h"

namespace gw {

namespace {

// Restarts of a stepped reading before the lock is held for all of it.
constexpr int STEPPED_ATTEMPTS = 3;

}  // namespace

LibrarySnapshot read_library_snapshot(Database& db, std::size_t step) {
    for (int attempt = 1;; ++attempt) {
        // The lock is re-entrant: held here, every step below keeps it.
        std::unique_lock whole(db.lock(), std::defer_lock);
        if (attempt > STEPPED_ATTEMPTS) whole.lock();
        LibrarySnapshot snapshot;
        snapshot.changes = db.change_count();
        // A reject after this point moves the count, so the reading below starts again.
        snapshot.rejected = db.rejected_image_ids();
        snapshot.image_dir = db.image_dir();
        snapshot.resolver = catalog_resolver(db);
        ImageTable& images = snapshot.images;
        std::optional<long long> after;
        bool unchanged = true;
        for (;;) {
            const std::size_t before = images.rows();
            unchanged = db.read_image_rows(images, after, step) == snapshot.changes;
            if (!unchanged || images.rows() - before < step) break;
            const std::size_t id = images.column("id");
            after = images.at(images.rows() - 1, id).integer;
        }
        if (unchanged) return snapshot;
    }
}

std::string library_snapshot_text(const LibrarySnapshot& snapshot, PayloadStyle style,
                                  SessionFrames frames) {
    return library_payload_text(snapshot.images, *snapshot.resolver, snapshot.image_dir, style,
                                snapshot.rejected, frames);
}

struct LibraryListing::Build {
    long long start_changes = 0;
    bool done = false;
    SharedText result;                     // none when the build failed
    std::vector<SharedTextReady> waiters;  // until done
};

LibraryListing::Choice LibraryListing::choose() {
    std::lock_guard hold(mutex_);
    const long long now = db_.change_count();
    if (kept_ && kept_changes_ == now) return {kept_, nullptr, false};
    // A build that started at this same state is joined; one that started earlier may miss a
    // change the client has just made, so a new one starts beside it.
    if (building_ && building_->start_changes == now) return {nullptr, building_, false};
    // The kept payload is out of date: it goes now rather than after the new one is built.
    kept_.reset();
    building_ = std::make_shared<Build>();
    building_->start_changes = now;
    return {nullptr, building_, true};
}

void LibraryListing::finish(const std::shared_ptr<Build>& build, SharedText text,
                            long long changes) {
    std::vector<SharedTextReady> waiters;
    {
        std::lock_guard hold(mutex_);
        build->done = true;
        build->result = text;
        waiters.swap(build->waiters);
        if (building_ == build) building_.reset();
        if (text && changes >= kept_changes_) {
            kept_ = text;
            kept_changes_ = changes;
        }
    }
    for (auto& ready : waiters) ready(text);
}

SharedText LibraryListing::run(const std::shared_ptr<Build>& build) {
    SharedText text;
    long long changes = -1;
    try {
        const LibrarySnapshot snapshot = read_library_snapshot(db_);
        changes = snapshot.changes;
        text = std::make_shared<const std::string>(
            library_snapshot_text(snapshot, PayloadStyle::reply, frames_));
    } catch (...) {
        finish(build, nullptr, changes);
        throw;
    }
    finish(build, text, changes);
    return text;
}

void LibraryListing::reply(Reply& res) {
    const Choice choice = choose();
    res.status = 200;
    if (choice.ready) return res.set_shared(choice.ready, JSON_TYPE);
    if (choice.start) return res.set_shared(run(choice.build), JSON_TYPE);
    res.set_shared_later(
        [this, build = choice.build](SharedTextReady ready) {
            std::unique_lock hold(mutex_);
            if (!build->done) {
                build->waiters.push_back(std::move(ready));
                return;
            }
            SharedText text = build->result;
            hold.unlock();
            ready(std::move(text));
        },
        JSON_TYPE);
}

}  // namespace gw
