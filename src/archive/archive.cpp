/*
 * Builds the three archive holds from an Archive's own gate and lock, and gives the archive folder
 * as a path from the database's image_dir setting.
 */
#include "archive/archive.h"

#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {

ArchiveUse::ArchiveUse(Archive& archive) : gate_(archive.gate_) {}

ArchiveChange::ArchiveChange(Archive& archive) : gate_(archive.gate_), lock_(archive.lock_) {}

ArchiveReplace::ArchiveReplace(Archive& archive) : gate_(archive.gate_) {}

std::filesystem::path Archive::folder() {
    return path_of_utf8(db_.image_dir());
}

}  // namespace gw
