#pragma once
#include <string>

namespace gw::platform {

// Opens `url` in the desktop's default browser; false when no opener could be started.
bool open_in_browser(const std::string& url);

}  // namespace gw::platform
