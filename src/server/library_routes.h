#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/http_error.h"

namespace gw {

// The reply when the archive's files could not be moved for a library edit or link.
HttpError archive_not_moved_error();

// Shows a folder in the desktop's file manager; no value on success, else the error's text.
using FolderOpener = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Replaces the desktop call of POST /api/library/open_folder (tests); an empty one restores it.
void set_folder_opener(FolderOpener opener);

}  // namespace gw
