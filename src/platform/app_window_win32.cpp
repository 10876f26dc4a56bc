#include "platform/app_window.h"

#include <windows.h>

#include <cwchar>

#include "platform/base/utf16.h"

namespace gw::platform {

namespace {

// The environment in UTF-8, as the process's command lines are written.
Environment process_environment() {
    Environment env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::string text = from_utf16(entry);
        // Entries such as "=C:=C:\\" name a drive's current folder, not a variable.
        const auto eq = text.find('=', 1);
        if (eq != std::string::npos) env.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    FreeEnvironmentStringsW(block);
    return env;
}

}  // namespace

// Windows finds its browsers in their install folders, not on PATH.
std::vector<std::string> path_app_browsers(const std::string&) {
    return {};
}

}  // namespace gw::platform

namespace gw {

bool launch_app_window(const std::string& url) {
    using namespace platform;
    return launch_first_app_browser(url, windows_app_browsers(process_environment()));
}

}  // namespace gw
