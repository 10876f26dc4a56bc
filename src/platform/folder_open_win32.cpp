/*
 * Shows a folder through the shell's open action. ShellExecuteW returns above 32 on success; any
 * other result is described by GetLastError's system message.
 */
#include "platform/folder_open.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <system_error>

namespace gw::platform {

std::optional<std::string> open_folder(const std::filesystem::path& folder) {
    const auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code > 32) return std::nullopt;
    return std::system_category().message(static_cast<int>(GetLastError()));
}

}  // namespace gw::platform
