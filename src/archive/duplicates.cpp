/*
 * Reduces the database's same-content sets to files that exist on disk. Each record is joined
 * under the archive folder; records with an unjoinable path or no regular file are dropped,
 * records naming one file count once, and sets left with fewer than two files are dropped.
 */
#include "archive/duplicates.h"

#include <set>

#include "common/safe_paths.h"
#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {

namespace fs = std::filesystem;

std::vector<DuplicateSet> duplicates_on_disk(Database& db) {
    const fs::path archive = path_of_utf8(db.image_dir());
    std::vector<DuplicateSet> out;
    for (auto& set : db.duplicate_images()) {
        DuplicateSet kept{set.content, {}};
        std::set<std::string> files;
        for (auto& frame : set.frames) {
            const auto path = safe_join(archive, frame.file);
            std::error_code ec;
            if (!path || !fs::is_regular_file(*path, ec)) continue;
            if (files.insert(frame.file).second) kept.frames.push_back(std::move(frame));
        }
        if (kept.frames.size() > 1) out.push_back(std::move(kept));
    }
    return out;
}

}  // namespace gw
