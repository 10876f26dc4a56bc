#include "archive/library_edit.h"

#include <unordered_set>

#include "archive/archive_layout.h"
#include "archive/archive_locks.h"
#include "archive/rename.h"
#include "common/utf8_path.h"
#include "store/database.h"

namespace gw {

EditOutcome move_unresolved(Database& db, const std::string& name, const std::string& new_name,
                            const std::function<void()>& update) {
    // Nothing else may create, record or move archive files while folders move and paths change.
    const ArchiveChange change(db);
    const Json matching = db.unresolved_images_named(name);
    if (matching.empty()) return EditOutcome::not_found;

    ObjectMove move;
    move.extra_folder = obj_slug(name);
    move.new_folder = obj_slug(new_name);
    std::unordered_set<long long> ids;
    for (const auto& rec : matching) {
        ids.insert(rec["id"].get<long long>());
        if (rec["file"].is_string()) move.moving.push_back(rec["file"].get<std::string>());
    }
    for (const auto& rec : db.images())
        if (!ids.contains(rec["id"].get<long long>()) && rec["file"].is_string())
            move.staying.push_back(rec["file"].get<std::string>());

    return move_object_files(path_of_utf8(db.image_dir()), move, update) ? EditOutcome::done
                                                                         : EditOutcome::not_moved;
}

}  // namespace gw
