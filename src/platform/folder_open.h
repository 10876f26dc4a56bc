#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace gw::platform {

// Asks the desktop's file manager to show `folder` (Windows: the shell's default open action;
// elsewhere xdg-open, started without a shell). No value on success, else the error's text.
std::optional<std::string> open_folder(const std::filesystem::path& folder);

}  // namespace gw::platform
