/*
 * Fills in missing frame facts in the background. Records lacking a hash or header facts are paged
 * through by id, and read_one writes what each file yields in one transaction. HashPass runs this
 * and the quality pass on its own thread; the shared stop flag also cuts a file read short.
 */
#include "archive/hash_pass.h"

#include <filesystem>

#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "archive/fits_header.h"
#include "archive/frame_facts.h"
#include "archive/frame_hash.h"
#include "common/log.h"
#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "platform/base/regular_file.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BATCH = 64;

// Reads one record's file for what it lacks and keeps that while the record still names it.
bool read_one(Archive& archive, const fs::path& folder, const PendingFrame& frame,
              const std::atomic<bool>& stop) {
    const ArchiveChange change(archive);
    Database& db = archive.db();
    const auto rec = db.image(frame.id);
    // Checked again because the record may have been removed or repointed since the batch was
    // listed, so facts of one file never land on a record that names another.
    if (!rec || !(*rec)["file"].is_string() || (*rec)["file"].get<std::string>() != frame.file)
        return false;
    const auto path = safe_join(folder, frame.file);
    if (!path) return false;
    std::string head;
    std::optional<ContentHash> content;
    if (frame.needs_hash) {
        content = hash_regular_file(*path, &stop, &head);
        if (!content) return false;
    } else if (platform::read_regular_head(*path, HEADER_READ, head)) {
        return false;
    }
    // A stop after a finished read still discards the result.
    if (stop) return false;
    Database::Transaction tx(db);
    if (content) db.set_content_hash(frame.id, *content);
    if (frame.needs_header)
        db.set_header_facts(frame.id, header_facts(read_fits_header(head), frame.imagetyp));
    tx.commit();
    return true;
}

}  // namespace

std::size_t Archive::hash_missing_frames(const std::atomic<bool>& stop) {
    Database& db = db_;
    const fs::path archive = folder();
    std::size_t recorded = 0;
    // Paging by the last id seen means a frame that fails is retried only on the next call, not in
    // this round.
    long long after = 0;
    while (!stop) {
        const auto batch = db.images_missing_facts(after, BATCH);
        if (batch.empty()) break;
        for (const auto& frame : batch) {
            if (stop) break;
            after = frame.id;
            if (read_one(*this, archive, frame, stop)) ++recorded;
        }
    }
    return recorded;
}

HashPass::HashPass(Archive& archive, std::chrono::milliseconds delay,
                   std::chrono::milliseconds pause)
    : archive_(archive), delay_(delay), pause_(pause), thread_([this] { run(); }) {}

HashPass::~HashPass() {
    {
        // Set under the mutex so the waiting thread cannot test the predicate, miss the change and
        // then sleep through the notify.
        std::lock_guard hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool HashPass::rest(std::chrono::milliseconds how_long) {
    std::unique_lock hold(mutex_);
    // wait_for returns the predicate's value, so rest gives false on stop and true when the full
    // time passed.
    return !wake_.wait_for(hold, how_long, [this] { return stop_.load(); });
}

void HashPass::run() {
    if (!rest(delay_)) return;
    do {
        try {
            if (const auto n = archive_.hash_missing_frames(stop_))
                get_logger("app.ingest")->info("frame digests recorded for {} frames", n);
            if (const auto n = archive_.measure_missing_frames(stop_))
                get_logger("app.ingest")->info("frame quality measured for {} frames", n);
        } catch (const std::exception& e) {
            // A database that cannot be read now may be readable at the next round.
            get_logger("app.ingest")->warn("frame facts: {}", e.what());
        }
    } while (rest(pause_));
}

}  // namespace gw
