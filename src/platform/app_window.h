#pragma once
#include <map>
#include <string>
#include <vector>

// A browser started in application mode: a window of its own without tabs or address bar, for
// when no native window can be opened.

namespace gw {

// Starts the first installed Edge or Chrome (Chromium and the like outside Windows) in application
// mode on `url` and returns at once; true when one was started. Never waits for the browser.
bool launch_app_window(const std::string& url);

}  // namespace gw

namespace gw::platform {

using Environment = std::map<std::string, std::string>;

// Windows: the Edge and Chrome executables to try, in order, under ProgramFiles (default
// "C:\Program Files"), ProgramFiles(x86) (default "C:\Program Files (x86)") and, when it is not
// empty, LocalAppData. Variable names match without regard to case, as on Windows.
std::vector<std::string> windows_app_browsers(const Environment& env);

// Elsewhere: for each of chromium, chromium-browser, google-chrome, google-chrome-stable,
// microsoft-edge and microsoft-edge-stable, in that order, the first executable file of that name
// in the folders of `path_var` (a PATH value).
std::vector<std::string> path_app_browsers(const std::string& path_var);

// Starts the first of `candidates` that exists with "--app=<url>" and "--window-size=1440,920",
// no shell in between and its output discarded, and logs "opened app window via <file name>".
// A candidate that cannot be started is skipped. False when none was started.
bool launch_first_app_browser(const std::string& url, const std::vector<std::string>& candidates);

}  // namespace gw::platform
