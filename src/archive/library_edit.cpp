/*
 * Moves the files of the unresolved images named `name` into the folder for new_name. While
 * ArchiveChange is held, it collects the matching records' files as moving and every other
 * record's file as staying, then hands both lists to move_object_files. It returns not_found when
 * nothing matches, and not_moved when the move reports failure.
 */
#include "archive/library_edit.h"

#include <unordered_set>

#include "archive/archive.h"
#include "archive/archive_layout.h"
#include "archive/rename.h"
#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {

EditOutcome Archive::move_unresolved(const std::string& name, const std::string& new_name,
                                     const std::function<void()>& update) {
    // Nothing else may create, record or move archive files while folders move and paths change.
    const ArchiveChange change(*this);
    Database& db = db_;
    const Json matching = db.unresolved_images_named(name);
    if (matching.empty()) return EditOutcome::not_found;

    ObjectMove move;
    move.extra_folder = obj_slug(name);
    move.new_folder = obj_slug(new_name);
    // Ids of the matching records, kept so that they are left out of the staying list.
    std::unordered_set<long long> ids;
    for (const auto& rec : matching) {
        ids.insert(rec["id"].get<long long>());
        // A matching record without a text file still matches, but has nothing to move.
        if (rec["file"].is_string()) move.moving.push_back(rec["file"].get<std::string>());
    }
    for (const auto& rec : db.images())
        if (!ids.contains(rec["id"].get<long long>()) && rec["file"].is_string())
            move.staying.push_back(rec["file"].get<std::string>());

    // The update callback is passed through unchanged to move_object_files.
    return move_object_files(folder(), move, update) ? EditOutcome::done : EditOutcome::not_moved;
}

}  // namespace gw
