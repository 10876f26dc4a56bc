/*
 * Works out the program's folders from two roots. The install root is found once, from where the
 * executable sits. The base root is the install root unless a test has set an override. Resources
 * come from the install root, while data and logs hang off the base root, so an override moves
 * only them. The override is read and written under its own mutex.
 */
#include "shell/paths.h"

#include <mutex>

#include "platform/system.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

std::mutex& override_mutex() {
    static std::mutex m;
    return m;
}

std::optional<fs::path>& base_override() {
    static std::optional<fs::path> base;
    return base;
}

// A packaged install keeps its "static" folder beside the executable; anything else is a build
// run from the source tree.
const fs::path& install_dir() {
    // Computed on first use only; the error code keeps an unreadable folder from throwing, and in
    // that case the source tree's root is used.
    static const fs::path dir = [] {
        std::error_code ec;
        const fs::path exe_dir = platform::executable_path().parent_path();
        if (fs::is_directory(exe_dir / "static", ec)) return exe_dir;
        return fs::path(GW_SOURCE_ROOT);
    }();
    return dir;
}

}  // namespace

void set_base_dir_override(std::optional<fs::path> base) {
    std::lock_guard<std::mutex> hold(override_mutex());
    // Made absolute when set, so a later change of working directory does not move it.
    base_override() = base ? std::optional<fs::path>(fs::absolute(*base)) : std::nullopt;
}

fs::path app_base_dir() {
    {
        std::lock_guard<std::mutex> hold(override_mutex());
        if (base_override()) return *base_override();
    }
    return install_dir();
}

fs::path resource_dir() {
    return install_dir();
}

fs::path static_dir() {
    return resource_dir() / "static";
}

fs::path data_dir() {
    return app_base_dir() / "data";
}

fs::path panorama_dir() {
    return data_dir() / "panos";
}

fs::path logs_dir() {
    return app_base_dir() / "logs";
}

void make_app_dirs() {
    fs::create_directories(panorama_dir());
    fs::create_directories(logs_dir());
}

fs::path default_archive_dir() {
    const fs::path home = platform::home_dir();
    std::error_code ec;
    // Documents is used only when it already exists as a folder; otherwise the images folder goes
    // directly under home.
    if (fs::is_directory(home / "Documents", ec))
        return fs::absolute(home / "Documents" / "Gloamwick Images");
    return fs::absolute(home / "Gloamwick Images");
}

}  // namespace gw
