/*
 * Builds and runs the HTTP application over one Database. App owns the archive, the picture and
 * forecast sources, the night pool, the server and its listener thread. create_app fills the
 * server's filter table and routes and starts the optional background work; start_server_on_port
 * and stop_server run and end the listener, talking through done, done_mutex and done_cv. Members
 * are built in declaration order and destroyed in reverse, so the context and server go before the
 * services they reference, and the destructor ends background work and the listener first.
 */
#include "server/app.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "archive/archive.h"
#include "archive/hash_pass.h"
#include "astro/task_pool.h"
#include "common/utf8_path.h"
#include "forecast/forecaster.h"
#include "images/fetcher.h"
#include "images/warm_up.h"
#include "platform/http_get.h"
#include "server/app_config.h"
#include "server/app_context.h"
#include "server/exit_timer.h"
#include "server/folder_picker.h"
#include "server/guards.h"
#include "server/http_server.h"
#include "server/router.h"
#include "server/routes.h"
#include "shell/activity.h"
#include "shell/version.h"
#include "store/rig_presets.h"

namespace gw {

namespace fs = std::filesystem;

class App {
  public:
    // Later initializers read the member config, not config_, which was moved from; this works
    // because config is declared first.
    App(Database& db_, AppConfig config_)
        : config(std::move(config_)),
          db(db_),
          archive(db_),
          exit_timer(config.hard_exit_delay),
          images(config.data_dir / "imgcache", config.image_services),
          forecasts(config.data_dir / "forecast", config.forecast_base) {
        folder_picker.dialog = config.folder_dialog;
    }
    ~App() {
        hashes.reset();  // it reads the database and the archive: it ends first
        // The warm-up reads the database: it ends first, its pauses and transfers cut short.
        stop_fetching(images);
        stop_forecasts(forecasts);
        // Joined only after stop_fetching, so the join does not sit through the warm-up's pauses.
        if (warm_up.joinable()) warm_up.join();
        // Left joinable by a stop_server that timed out, or by one never called; a joinable
        // std::thread left to its destructor would end the process.
        if (thread.joinable()) {
            server.stop();
            thread.join();
        }
    }

    const AppConfig config;
    Database& db;
    Archive archive;  // outlives everything that files, reads or moves frames
    // Ends the process after a shutdown request; it stays armed while the rest shuts down.
    ExitTimer exit_timer;
    ImageFetcher images;       // outlives the server's workers, which use it
    ForecastSource forecasts;  // likewise
    std::thread warm_up;
    std::unique_ptr<HashPass> hashes;  // digests for records filed without one
    // Declared before the server: its workers use the pool, so it is joined after them.
    TaskPool night_pool{night_pool_size()};
    FolderPicker folder_picker;  // outlives the workers, which may wait on its dialog
    const std::string version = app_version();
    Activity activity;
    // Holds references to members declared above it, which are already built here and outlive it.
    AppContext context{config,        db,         archive, images, forecasts, night_pool,
                       folder_picker, exit_timer, activity};
    HttpServer server;
    std::thread thread;
    std::atomic<bool> stop_requested{false};
    std::mutex done_mutex;
    std::condition_variable done_cv;
    // True once listen_after_bind has returned; read and written only under done_mutex.
    bool done = false;
};

void AppDeleter::operator()(App* app) const {
    delete app;
}

AppPtr create_app(Database& db, AppConfig config) {
    std::error_code ec;
    // Checked before App is built, so a bad folder starts no cache, pool or timer.
    if (!fs::is_directory(config.static_dir, ec))
        throw std::runtime_error("static directory not found: " + utf8_of(config.static_dir));
    AppPtr app(new App(db, std::move(config)));
    http_client_init();
    remove_seeded_once(db);

    HttpServer& server = app->server;
    // These point into app, which owns the server and its filters, so they stay valid as long as
    // the filters can run.
    const std::set<std::string>* allowed = &app->config.allowed_hosts;
    const RequestLimits* limits = &server.table.limits;
    Activity* activity = &app->activity;
    server.table.before.push_back([allowed, limits, activity](const Request& req, Reply& res) {
        // With ||, guard_host runs only when touch_before returns false.
        return touch_before(req, res, *limits, *activity) || guard_host(req, res, *allowed);
    });
    server.table.after.push_back(touch_after);

    Router router(server);
    AppContext& ctx = app->context;
    register_state_routes(router, ctx);
    register_catalog_routes(router, ctx);
    register_night_routes(router, ctx);
    register_object_image_routes(router, ctx);
    register_forecast_routes(router, ctx);
    register_panorama_routes(router, ctx);
    register_custom_target_routes(router, ctx);
    register_list_routes(router, ctx);
    register_ingest_routes(router, ctx);
    register_library_routes(router, ctx);
    register_library_link_routes(router, ctx);
    register_trash_routes(router, ctx);
    register_goal_routes(router, ctx);
    register_quality_routes(router, ctx);
    register_frame_sets_routes(router, ctx);
    register_backup_routes(router, ctx);
    register_pick_folder_route(router, ctx);
    register_shutdown_route(router, ctx);
    register_static_routes(router, ctx);

    // A thread only when prefetch is on; the destructor joins it if it was started.
    if (app->config.prefetch)
        app->warm_up = start_image_prefetch(db, app->images, app->config.warm_up_pace);
    if (app->config.hash_pass) app->hashes = std::make_unique<HashPass>(app->archive);
    return app;
}

bool start_server(App& app, const std::string& host, int port) {
    return start_server_on_port(app, host, port) > 0;
}

int start_server_on_port(App& app, const std::string& host, int port) {
    // A second start while a listener thread exists binds nothing and returns 0.
    if (app.thread.joinable()) return 0;
    // Port 0 returns the port the system chose; a named port, say 8080, returns 8080 if bound,
    // else 0.
    const int bound = port == 0 ? app.server.bind_to_any_port(host)
                                : (app.server.bind_to_port(host, port) ? port : 0);
    if (bound <= 0) return 0;
    {
        std::lock_guard<std::mutex> hold(app.done_mutex);
        // Reset so a finished earlier run does not make stop_server return at once.
        app.done = false;
    }
    // Captures app by reference; the destructor's join keeps app alive until this returns.
    app.thread = std::thread([&app] {
        app.server.listen_after_bind();
        std::lock_guard<std::mutex> hold(app.done_mutex);
        app.done = true;
        app.done_cv.notify_all();
    });
    return bound;
}

bool stop_server(App& app, double timeout_seconds) {
    // Set even when no listener runs, so server_stop_requested still reports the request.
    app.stop_requested = true;
    if (!app.thread.joinable()) return true;
    // A fractional timeout such as 2.5 gives a deadline 2.5 seconds ahead.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_seconds));
    std::unique_lock<std::mutex> hold(app.done_mutex);
    // Asked again until the listener has really stopped: a stop that comes before the listen
    // loop has begun would otherwise be lost.
    while (!app.done) {
        app.server.stop();
        // On timeout the thread stays joinable; the destructor stops and joins it later.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wakes at least every 50 ms to ask for the stop again.
        app.done_cv.wait_for(hold, std::chrono::milliseconds(50));
    }
    hold.unlock();
    app.thread.join();
    return true;
}

bool server_stop_requested(App& app) {
    return app.stop_requested;
}

Archive& app_archive(App& app) {
    return app.archive;
}

Activity& app_activity(App& app) {
    return app.activity;
}

}  // namespace gw
