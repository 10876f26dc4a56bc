#include "archive/archive.h"

#include <filesystem>
#include <system_error>

#include "archive/archive_layout.h"
#include "archive/frame_quality.h"
#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {

namespace {

constexpr std::size_t BATCH = 64;

bool still_names(Database& db, long long id, const std::string& file) {
    const auto rec = db.image(id);
    return rec && (*rec)["file"].is_string() && (*rec)["file"].get<std::string>() == file;
}

}  // namespace

std::size_t Archive::measure_missing_frames(const std::atomic<bool>& stop) {
    Database& db = db_;
    const std::filesystem::path archive = folder();
    std::size_t measured = 0;
    long long after = 0;
    while (!stop) {
        const auto batch = db.images_missing_quality(after, BATCH);
        if (batch.empty()) break;
        for (const auto& frame : batch) {
            if (stop) break;
            after = frame.id;
            if (classify_frame(Json(frame.imagetyp)) != "light") {
                FrameQuality skipped;
                skipped.status = quality_status::SKIPPED;
                db.set_frame_quality(frame.id, skipped);
                continue;
            }
            const auto path = safe_join(archive, frame.file);
            if (!path) continue;
            FrameQuality quality;
            try {
                // Shared hold of the gate: a setup import does not replace the archive meanwhile.
                const ArchiveUse use(*this);
                quality = measure_frame_file(*path);
            } catch (const std::system_error&) {
                continue;  // gone or unreadable for now
            }
            // The gate too: an import committed between the check and the store would give the
            // result to whatever record now has the id.
            const ArchiveChange change(*this);
            if (!still_names(db, frame.id, frame.file)) continue;
            db.set_frame_quality(frame.id, quality);
            ++measured;
        }
    }
    return measured;
}

}  // namespace gw
