#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "server/folder_picker.h"

namespace gw {

class Database;

// The HTTP application: every endpoint on the one Database, the two request filters and the
// static web interface. Only src/server/ sees the HTTP library; the shell drives it through this.
class App;

struct AppDeleter {
    void operator()(App* app) const;
};
using AppPtr = std::unique_ptr<App, AppDeleter>;

// `background`: the picture prefetch and the pass that reads the side facts of frames recorded
// without them run on their own threads (tests that drive the archive leave both off).
AppPtr create_app(Database& db, bool background = true);

// Binds host:port and serves on a background thread; false when the address cannot be bound.
bool start_server(App& app, const std::string& host, int port);
// The same, where port 0 lets the system choose; gives the port bound, or 0 when none could be.
int start_server_on_port(App& app, const std::string& host, int port);
// Asks the server to stop and waits up to `timeout_seconds` for its thread; true when it ended.
bool stop_server(App& app, double timeout_seconds);
bool server_stop_requested(App& app);

// How long after a shutdown request the process ends by itself (1.5 s unless a test shortens it).
void set_hard_exit_delay(App& app, std::chrono::milliseconds delay);

// The dialog behind POST /api/pick-folder; the program gives the desktop's, tests a stand-in.
// Without one the route answers 409 (no desktop).
void set_folder_dialog(App& app, FolderDialog dialog);

}  // namespace gw
