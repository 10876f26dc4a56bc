#pragma once
#include <string>

namespace gw::platform {

// Opens `url` in the desktop's default browser; false when there is no display or no opener could
// be started.
bool open_in_browser(const std::string& url);

// False where no window can be shown at all: on Linux when neither DISPLAY nor WAYLAND_DISPLAY
// is set (a console or SSH session). Windows always has a desktop.
bool has_display();

}  // namespace gw::platform
