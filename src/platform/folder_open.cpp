/*
 * Shows a folder in the desktop's file manager. Windows uses the shell's open action, macOS runs
 * open and other systems run xdg-open. It returns no value on success, else an error text.
 */
#include "platform/folder_open.h"

#ifdef _WIN32
#include <shellapi.h>
#include <system_error>

#include <windows.h>
#else
#include "platform/process.h"
#endif

namespace gw::platform {

std::optional<std::string> open_folder(const std::filesystem::path& folder) {
#ifdef _WIN32
    const auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; any other result is described from
    // GetLastError.
    if (code > 32) return std::nullopt;
    return std::system_category().message(static_cast<int>(GetLastError()));
#elif defined(__APPLE__)
    if (spawn_detached("open", {folder.string()})) return std::nullopt;
    return "open could not be started";
#else
    if (spawn_detached("xdg-open", {folder.string()})) return std::nullopt;
    return "xdg-open could not be started";
#endif
}

}  // namespace gw::platform
