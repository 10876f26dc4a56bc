#include "archive/rename.h"

#include "archive/archive_layout.h"

namespace gw {

bool rename_archive_folder(const std::filesystem::path& archive_dir, const std::string& old_name,
                           const std::string& new_name) {
    return move_object_folders(archive_dir, {obj_slug(old_name)}, obj_slug(new_name));
}

bool move_object_folders(const std::filesystem::path&, const std::vector<std::string>&,
                         const std::string&) {
    return true;  // filled in next
}

}  // namespace gw
