/*
 * Shows a folder by starting open on macOS or xdg-open elsewhere, detached; the error only says
 * the opener could not start.
 */
#include "platform/folder_open.h"

#include "platform/process.h"

namespace gw::platform {

std::optional<std::string> open_folder(const std::filesystem::path& folder) {
#ifdef __APPLE__
    if (spawn_detached("open", {folder.string()})) return std::nullopt;
    return "open could not be started";
#else
    if (spawn_detached("xdg-open", {folder.string()})) return std::nullopt;
    return "xdg-open could not be started";
#endif
}

}  // namespace gw::platform
