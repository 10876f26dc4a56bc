#include "platform/desktop.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/base/utf16.h"

namespace gw::platform {

// Only web addresses are handed to the shell: anything else would be run as a program.
bool open_in_browser(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    const auto code = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", to_utf16(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return code > 32;
}

bool has_display() {
    return true;
}

}  // namespace gw::platform
