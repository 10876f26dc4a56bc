#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "platform/app_window.h"
#include "platform/desktop.h"
#include "platform/folder_dialog.h"
#include "platform/http_get.h"
#include "platform/interrupt.h"
#include "platform/net.h"
#include "platform/window.h"
#include "server/app.h"
#include "shell/activity.h"
#include "shell/command_line.h"
#include "shell/instance.h"
#include "shell/logging.h"
#include "shell/paths.h"
#include "shell/ports.h"
#include "shell/version.h"
#include "shell/wait.h"
#include "store/database.h"

namespace gw {

namespace {

constexpr double READY_LIMIT_SECONDS = 15.0;
constexpr double SERVER_STOP_LIMIT_SECONDS = 6.0;
constexpr auto BROWSER_DELAY = std::chrono::milliseconds(600);

// Ends the process at once, for when the server thread may still be running and must not hold it.
[[noreturn]] void end_now(int status) {
    log_sinks()->flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// A line for the person at the terminal, whatever the log does.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void say_open_by_hand(const std::string& url) {
    say("No window or browser could be opened here; open " + url + " in a browser.");
}

void hand_off(const std::string& url, UiMode mode) {
    switch (mode) {
        case UiMode::none:
            break;
        case UiMode::browser:
            platform::open_in_browser(url);
            break;
        case UiMode::window:
            if (!run_native_window(url) && !launch_app_window(url)) platform::open_in_browser(url);
            break;
    }
}

// Opens the default browser a moment after the wait loop has begun.
std::jthread open_browser_later(const std::string& url) {
    return std::jthread([url] {
        std::this_thread::sleep_for(BROWSER_DELAY);
        if (!platform::open_in_browser(url)) say_open_by_hand(url);
    });
}

// What ends the native window from outside: an interrupt, or the shutdown endpoint (which would
// otherwise end the process without the shutdown sequence).
bool window_should_close(const platform::InterruptWatch& watch, const Activity& activity) {
    if (watch.interrupted()) return true;
    if (!activity.shutdown.load()) return false;
    get_logger("gloamwick")->info("Shutdown requested via /api/shutdown.");
    return true;
}

void run_ui(UiMode mode, const std::string& url, double idle_secs,
            const std::function<bool()>& stop_requested, const Activity& activity,
            const platform::InterruptWatch& watch, std::jthread& opener) {
    if (mode == UiMode::window) {
        // The window's closing ends the program.
        if (run_native_window(url, [&] { return window_should_close(watch, activity); })) return;
        if (!launch_app_window(url)) opener = open_browser_later(url);
    } else if (mode == UiMode::browser) {
        opener = open_browser_later(url);
    }
    wait_for_exit(stop_requested, activity, idle_secs, watch);
}

// Stops the server and removes the instance file; a server still busy after the limit does not
// hold the process, which then ends at once with `status`.
void shut_down(App& app, std::jthread& opener, int status) {
    const bool stopped = stop_server(app, SERVER_STOP_LIMIT_SECONDS);
    clear_instance_file();
    if (opener.joinable()) opener.join();
    if (!stopped) end_now(status);
}

int run(int argc, char** argv) {
    const ParsedCommandLine parsed = parse_command_line(std::vector<std::string>(argv, argv + argc),
                                                        [] { return app_version(); });
    if (!parsed.options) {
        std::fputs(parsed.out.c_str(), stdout);
        std::fputs(parsed.err.c_str(), stderr);
        return parsed.exit_code;
    }
    const Options& options = *parsed.options;
    const UiMode mode = ui_mode(options);

    ensure_stdio();
    // The HTTP client (instance probe, picture fetcher) is set up before any thread starts.
    http_client_init();
    make_app_dirs();
    auto log = setup_logging(options.console);

    if (auto running = existing_instance_url()) {
        log->info("Gloamwick already running at {} - handing off.", *running);
        say("Gloamwick already running at " + *running + " - handing off.");
        hand_off(*running, mode);
        return 0;
    }

    Database db(DatabasePaths{data_dir() / "gloamwick.db",
                              resource_dir() / "app" / "data" / "openned.csv",
                              default_archive_dir()});
    AppConfig config = app_config_from_env();
    config.folder_dialog = platform::show_folder_dialog;
    AppPtr app = create_app(db, std::move(config));
    const int preferred = free_port(options.port, options.host);
    // The server listens on the IPv4 address the host names, as the port checks do.
    const std::string bind_host = platform::resolve_ipv4(options.host).value_or(options.host);
    // From here on Ctrl+C, SIGTERM and SIGHUP end the program through the shutdown sequence.
    const platform::InterruptWatch watch;
    // Port 0 asks for any free port: the one the server was given counts from here on.
    const int bound = start_server_on_port(*app, bind_host, preferred);
    const int port = bound > 0 ? bound : preferred;
    const std::string url = "http://" + options.host + ":" + std::to_string(port) + "/";
    if (bound <= 0 || !wait_until_accepting(options.host, port, READY_LIMIT_SECONDS)) {
        log->error("Server failed to start on {}", url);
        end_now(1);
    }

    log->info("Gloamwick running at {}", url);
    say("Gloamwick running at " + url + " (Ctrl+C to stop)");
    write_instance_file(port);
    const double idle_secs = options.idle_exit_hours * 3600.0;

    std::jthread opener;
    try {
        run_ui(
            mode, url, idle_secs, [&app] { return server_stop_requested(*app); },
            app_activity(*app), watch, opener);
    } catch (...) {
        shut_down(*app, opener, 1);
        throw;
    }
    shut_down(*app, opener, 0);
    return 0;
}

}  // namespace

}  // namespace gw

int main(int argc, char** argv) {
    try {
        return gw::run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gloamwick: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "gloamwick: unexpected error\n");
    }
    return 1;
}
