#include "platform/window.h"

namespace gw {

// No web-view toolkit or application-mode browser is wired in on this platform yet: callers fall
// back to the default browser.
bool run_native_window(const std::string&) {
    return false;
}

bool launch_app_window(const std::string&) {
    return false;
}

}  // namespace gw
