#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace gw {

// Moves the object folder of `old_name` to that of `new_name` below the archive folder,
// merging into it when it exists. True when the folders are as they should be; false (with a
// logged warning) when a move failed. Never overwrites a file.
bool rename_archive_folder(const std::filesystem::path& archive_dir, const std::string& old_name,
                           const std::string& new_name);

// Moves every folder in `folders` (first segments of stored paths, below the archive folder)
// into `new_folder`, merging. Either every file now lies below `new_folder` at its old relative
// path, or (false) nothing moved: a file that would land on an existing one stops the whole
// move before it starts.
bool move_object_folders(const std::filesystem::path& archive_dir,
                         const std::vector<std::string>& folders, const std::string& new_folder);

}  // namespace gw
