/*
 * Finds and starts a Chromium-family browser in application mode. windows_app_browsers builds the
 * Windows candidate paths from environment variables matched without regard to case.
 * launch_first_app_browser tries the candidates in order, skips missing files and failed starts,
 * and logs which one opened.
 */
#include "platform/app_window.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "common/log.h"
#include "platform/process.h"

namespace gw::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* EDGE_TAIL = "\\Microsoft\\Edge\\Application\\msedge.exe";
constexpr const char* CHROME_TAIL = "\\Google\\Chrome\\Application\\chrome.exe";

bool same_name(const std::string& a, const std::string& b) {
    // The four-iterator std::equal is false when the lengths differ, so "ProgramFiles" never
    // matches "ProgramFiles(x86)".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string> lookup(const Environment& env, const std::string& name) {
    // When several keys differ only in case, the first in map order wins.
    for (const auto& [key, value] : env)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

// The last part of a path written with either kind of separator ("msedge.exe", "chromium").
std::string file_name(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::vector<std::string> windows_app_browsers(const Environment& env) {
    const std::string program_files = lookup(env, "ProgramFiles").value_or("C:\\Program Files");
    const std::string program_files_x86 =
        lookup(env, "ProgramFiles(x86)").value_or("C:\\Program Files (x86)");
    // An empty default adds no LocalAppData entries, rather than root-relative paths.
    const std::string local_app_data = lookup(env, "LocalAppData").value_or("");
    // Edge comes before Chrome, ProgramFiles before ProgramFiles(x86), and the LocalAppData
    // entries come last.
    std::vector<std::string> out{program_files + EDGE_TAIL, program_files_x86 + EDGE_TAIL,
                                 program_files + CHROME_TAIL, program_files_x86 + CHROME_TAIL};
    if (!local_app_data.empty()) {
        out.push_back(local_app_data + EDGE_TAIL);
        out.push_back(local_app_data + CHROME_TAIL);
    }
    return out;
}

bool launch_first_app_browser(const std::string& url, const std::vector<std::string>& candidates) {
    for (const auto& exe : candidates) {
        std::error_code ec;
        // An error from exists counts as a missing file, so the candidate is skipped.
        if (!fs::exists(exe, ec)) continue;
        if (!spawn_detached(exe, {"--app=" + url, "--window-size=1440,920"})) continue;
        get_logger("gloamwick")->info("opened app window via {}", file_name(exe));
        return true;
    }
    return false;
}

}  // namespace gw::platform
