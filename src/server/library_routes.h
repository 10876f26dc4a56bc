#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/http_error.h"

namespace gw {

// The reply when the archive's files could not be moved for a library edit or link.
HttpError archive_not_moved_error();

// Shows a folder in the desktop's file manager; no value on success, else the error's text
// (AppConfig::folder_opener; the tests give their own).
using FolderOpener = std::function<std::optional<std::string>(const std::filesystem::path&)>;

}  // namespace gw
