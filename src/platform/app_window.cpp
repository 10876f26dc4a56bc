#include "platform/app_window.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/log.h"
#include "platform/desktop.h"
#include "platform/process.h"

extern char** environ;

namespace gw::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* EDGE_TAIL = "\\Microsoft\\Edge\\Application\\msedge.exe";
constexpr const char* CHROME_TAIL = "\\Google\\Chrome\\Application\\chrome.exe";
constexpr const char* PATH_BROWSERS[] = {"chromium",       "chromium-browser",
                                         "google-chrome",  "google-chrome-stable",
                                         "microsoft-edge", "microsoft-edge-stable"};

bool same_name(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string> lookup(const Environment& env, const std::string& name) {
    for (const auto& [key, value] : env)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

// The last part of a path written with either kind of separator ("msedge.exe", "chromium").
std::string file_name(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool is_executable_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

#ifdef _WIN32
Environment process_environment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) env.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    return env;
}
#endif

}  // namespace

std::vector<std::string> windows_app_browsers(const Environment& env) {
    const std::string program_files = lookup(env, "ProgramFiles").value_or("C:\\Program Files");
    const std::string program_files_x86 =
        lookup(env, "ProgramFiles(x86)").value_or("C:\\Program Files (x86)");
    const std::string local_app_data = lookup(env, "LocalAppData").value_or("");
    std::vector<std::string> out{program_files + EDGE_TAIL, program_files_x86 + EDGE_TAIL,
                                 program_files + CHROME_TAIL, program_files_x86 + CHROME_TAIL};
    if (!local_app_data.empty()) {
        out.push_back(local_app_data + EDGE_TAIL);
        out.push_back(local_app_data + CHROME_TAIL);
    }
    return out;
}

std::vector<std::string> path_app_browsers(const std::string& path_var) {
    std::vector<std::string> out;
    for (const char* name : PATH_BROWSERS) {
        std::size_t start = 0;
        while (start <= path_var.size()) {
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

bool launch_first_app_browser(const std::string& url, const std::vector<std::string>& candidates) {
    for (const auto& exe : candidates) {
        std::error_code ec;
        if (!fs::exists(exe, ec)) continue;
        if (!spawn_detached(exe, {"--app=" + url, "--window-size=1440,920"})) continue;
        get_logger("gloamwick")->info("opened app window via {}", file_name(exe));
        return true;
    }
    return false;
}

}  // namespace gw::platform

namespace gw {

bool launch_app_window(const std::string& url) {
    using namespace platform;
#ifdef _WIN32
    return launch_first_app_browser(url, windows_app_browsers(process_environment()));
#else
    if (!has_display()) return false;  // a browser would only fail to open its window later
    const char* path = std::getenv("PATH");
    return launch_first_app_browser(url, path_app_browsers(path ? path : ""));
#endif
}

}  // namespace gw
