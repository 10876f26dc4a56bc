#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace gw {

// Shows a folder in the desktop's file manager; no value on success, else the error's text.
using FolderOpener = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Replaces the desktop call of POST /api/library/open_folder (tests); an empty one restores it.
void set_folder_opener(FolderOpener opener);

}  // namespace gw
