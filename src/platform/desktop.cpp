/*
 * Opens a URL with the desktop's opener, started detached: open on macOS, xdg-open elsewhere.
 */
#include "platform/desktop.h"

#include "platform/process.h"

namespace gw::platform {

bool open_in_browser(const std::string& url) {
#ifdef __APPLE__
    return spawn_detached("open", {url});
#else
    return spawn_detached("xdg-open", {url});
#endif
}

}  // namespace gw::platform
