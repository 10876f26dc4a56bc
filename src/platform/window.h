#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace gw {

// Shows `url` in a native window with an embedded web view ("Gloamwick", 1440 x 920, at least
// 1000 x 640) and runs its event loop on the calling thread until the window is closed, or until
// `close_when` (asked several times a second on that thread) gives true. True when the window ran;
// false, with a log line, when it could not be opened (no toolkit, no display).
// The page gets one native service, `window.pick_archive_dir(current)`, a promise of the chosen
// folder or null, on pages of the URL's own origin only; links to other origins open in the
// default browser.
bool run_native_window(const std::string& url, const std::function<bool()>& close_when = {});

// True when the program was built with a web-view toolkit (the window may still fail to open,
// for example without a display).
bool native_window_built();

// The page's folder picker: a folder chooser on the program's open window, starting in `current`
// when that names an existing folder, else in the home folder. `done` gets the chosen folder, or
// absent when the user cancels or no window is open. Call on the window's thread.
void pick_archive_dir(const std::string& current,
                      std::function<void(std::optional<std::string>)> done);

}  // namespace gw

namespace gw::platform {

// True while the native window's event loop runs (on the thread that called run_native_window).
bool native_window_loop_running();

// GTK builds: the folder chooser on the native window when it is open, else on its own. Call on
// the thread that runs the toolkit's loop; `done` as for pick_archive_dir.
void choose_folder_on_loop(const std::string& current,
                           std::function<void(std::optional<std::string>)> done);

// Where the folder picker starts: `current` when it is not empty and names an existing folder,
// otherwise the home folder.
std::filesystem::path picker_start_dir(const std::string& current);

// "scheme://host:port" of an http or https URL, scheme and host lower-cased and the default port
// filled in; empty for anything else.
std::string url_origin(const std::string& url);

// Whether the window may show `uri` itself: a page of `origin`, a blank frame, or a blob of
// `origin`. Everything else is kept out of the window.
bool window_may_load(const std::string& uri, const std::string& origin);

}  // namespace gw::platform
