#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gw {

// Moves the object folder of `old_name` to that of `new_name` below the archive folder,
// merging into it when it exists. True when the folders are as they should be (also when the
// old folder does not exist or is the new one); false, with a logged warning and every move
// undone, when a move failed or a file would land on an existing one.
bool rename_archive_folder(const std::filesystem::path& archive_dir, const std::string& old_name,
                           const std::string& new_name);

// What the library edit moves: the stored paths of the records being renamed, the stored paths
// of every other record, one more object folder that may hold them (the old name's folder),
// and the new object folder's name.
struct ObjectMove {
    std::vector<std::string> moving;
    std::vector<std::string> staying;
    std::string extra_folder;
    std::string new_folder;
};

// Brings every file of `moving` to the same path below `new_folder`. An object folder that no
// staying record uses moves whole (merged into the new folder when that exists); from a folder
// shared with staying records only the moving records' files move. No file is overwritten: a
// clash stops everything before the first move. After the moves `then` runs (the database
// update); when it throws, or a move fails, every move is undone. False (logged) when the
// files could not be moved; `then` has not run then. Empty folders left behind are removed.
bool move_object_files(const std::filesystem::path& archive_dir, const ObjectMove& move,
                       const std::function<void()>& then);

}  // namespace gw
