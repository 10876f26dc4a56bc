#include "archive/hash_pass.h"

#include <filesystem>
#include <shared_mutex>

#include "archive/frame_hash.h"
#include "common/log.h"
#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BATCH = 64;

// Hashes one record's file and keeps the digest while the record still names it.
bool hash_one(Database& db, const fs::path& archive, const StoredFrame& frame,
              const std::atomic<bool>& stop) {
    std::shared_lock gate(db.archive_gate());
    std::lock_guard hold(db.archive_lock());
    const auto rec = db.image(frame.id);
    if (!rec || !(*rec)["file"].is_string() || (*rec)["file"].get<std::string>() != frame.file)
        return false;
    const auto path = safe_join(archive, frame.file);
    if (!path) return false;
    const auto content = hash_regular_file(*path, &stop);
    if (!content || stop) return false;
    db.set_content_hash(frame.id, *content);
    return true;
}

}  // namespace

std::size_t hash_missing_frames(Database& db, const std::atomic<bool>& stop) {
    const fs::path archive = path_of_utf8(db.image_dir());
    std::size_t recorded = 0;
    long long after = 0;
    while (!stop) {
        const auto batch = db.images_without_hash(after, BATCH);
        if (batch.empty()) break;
        for (const auto& frame : batch) {
            if (stop) break;
            after = frame.id;
            if (hash_one(db, archive, frame, stop)) ++recorded;
        }
    }
    return recorded;
}

HashPass::HashPass(Database& db, std::chrono::milliseconds delay, std::chrono::milliseconds pause)
    : db_(db), delay_(delay), pause_(pause), thread_([this] { run(); }) {}

HashPass::~HashPass() {
    {
        std::lock_guard hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool HashPass::rest(std::chrono::milliseconds how_long) {
    std::unique_lock hold(mutex_);
    return !wake_.wait_for(hold, how_long, [this] { return stop_.load(); });
}

void HashPass::run() {
    if (!rest(delay_)) return;
    do {
        try {
            if (const auto n = hash_missing_frames(db_, stop_))
                get_logger("app.ingest")->info("frame digests recorded for {} frames", n);
        } catch (const std::exception& e) {
            // A database that cannot be read now may be readable at the next round.
            get_logger("app.ingest")->warn("frame digests: {}", e.what());
        }
    } while (rest(pause_));
}

}  // namespace gw
