/*
 * has_display treats macOS as always having a display and elsewhere looks for DISPLAY or
 * WAYLAND_DISPLAY. open_in_browser starts the opener only when there is one.
 */
#include "platform/desktop.h"

#include <cstdlib>

#include "platform/process.h"

namespace gw::platform {

namespace {

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return value && *value;
}

}  // namespace

bool open_in_browser(const std::string& url) {
    if (!has_display()) return false;
#ifdef __APPLE__
    return spawn_detached("open", {url});
#else
    return spawn_detached("xdg-open", {url});
#endif
}

bool has_display() {
#ifdef __APPLE__
    return true;
#else
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
#endif
}

}  // namespace gw::platform
