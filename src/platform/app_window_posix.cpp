/*
 * Opens a URL in a browser app window on POSIX systems. path_app_browsers searches each directory
 * of a PATH string for a fixed list of browser names. launch_app_window hands the executables it
 * finds, in list order, to launch_first_app_browser. Nothing is tried when has_display reports no
 * display.
 */
#include "platform/app_window.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/desktop.h"

namespace gw::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* PATH_BROWSERS[] = {"chromium",       "chromium-browser",
                                         "google-chrome",  "google-chrome-stable",
                                         "microsoft-edge", "microsoft-edge-stable"};

bool is_executable_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

// Names form the outer loop, so results follow the PATH_BROWSERS order, with at most one path per
// name: the first PATH directory that holds it. For example, "/a::/b" splits into "/a", "" and
// "/b", and a trailing ':' yields a final empty entry because the loop runs while start <= size.
std::vector<std::string> path_app_browsers(const std::string& path_var) {
    std::vector<std::string> out;
    for (const char* name : PATH_BROWSERS) {
        std::size_t start = 0;
        while (start <= path_var.size()) {
            // find returns npos once no ':' remains, and min clamps it to size so the last entry
            // runs to the end; start then passes size and the loop ends.
            const std::size_t end = std::min(path_var.find(':', start), path_var.size());
            const std::string dir = path_var.substr(start, end - start);
            start = end + 1;
            // An empty entry means the current folder, which is not searched for a browser.
            if (dir.empty()) continue;
            const fs::path candidate = fs::path(dir) / name;
            if (is_executable_file(candidate)) {
                out.push_back(candidate.string());
                break;
            }
        }
    }
    return out;
}

}  // namespace gw::platform

namespace gw {

bool launch_app_window(const std::string& url) {
    using namespace platform;
    if (!has_display()) return false;  // a browser would only fail to open its window later
    const char* path = std::getenv("PATH");
    // An unset PATH is searched as an empty string, which finds nothing.
    return launch_first_app_browser(url, path_app_browsers(path ? path : ""));
}

}  // namespace gw
