#pragma once
#include <memory>
#include <string>

#include "server/app_config.h"

namespace gw {

class Archive;
class Database;
struct Activity;

// The HTTP application: every endpoint on the one Database, the two request filters and the
// static web interface. Only src/server/ sees the HTTP library; the shell drives it through this.
class App;

struct AppDeleter {
    void operator()(App* app) const;
};
using AppPtr = std::unique_ptr<App, AppDeleter>;

// The application over `db`, made with `config` (app_config_from_env() for the program; tests
// change what they need, and leave the background work off when they drive the archive).
AppPtr create_app(Database& db, AppConfig config);

// Binds host:port and serves on a background thread; false when the address cannot be bound.
bool start_server(App& app, const std::string& host, int port);
// The same, where port 0 lets the system choose; gives the port bound, or 0 when none could be.
int start_server_on_port(App& app, const std::string& host, int port);
// Asks the server to stop and waits up to `timeout_seconds` for its thread; true when it ended.
bool stop_server(App& app, double timeout_seconds);
bool server_stop_requested(App& app);
// When the last request came and whether the shutdown endpoint was asked: main's wait reads it.
Activity& app_activity(App& app);
// The archive the application files frames into, with its locks (tests hold them).
Archive& app_archive(App& app);

}  // namespace gw
