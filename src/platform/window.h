#pragma once
#include <string>

namespace gw {

// Shows `url` in a native window with an embedded web view and runs its event loop until the window
// is closed. True when the window ran; false when it could not be opened.
bool run_native_window(const std::string& url);

// Starts an installed browser in application mode on `url` and returns at once; true when one was
// started.
bool launch_app_window(const std::string& url);

}  // namespace gw
