/*
 * Registers the shutdown endpoint and the static-file routes. The shutdown handler marks the
 * activity record, works out the instance file's path and arms the shared exit timer, which later
 * ends the process. The static routes serve index.html for the root and resolved files under the
 * configured directory, with 404 when nothing is found. They also answer 405 to POST, PUT, PATCH,
 * DELETE and OPTIONS on any path these patterns reach.
 */
#include <filesystem>

#include "common/http_error.h"
#include "server/app_config.h"
#include "server/exit_timer.h"
#include "server/routes.h"
#include "server/static_files.h"
#include "shell/activity.h"
#include "shell/instance.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void not_found() {
    throw HttpError(404, "Not Found");
}

void method_not_allowed(const Request&, Reply&) {
    throw HttpError(405, "Method Not Allowed");
}

}  // namespace

void register_shutdown_route(Router& router, AppContext& ctx) {
    ExitTimer& timer = ctx.exit_timer;
    Activity& activity = ctx.activity;
    // The instance file's path is worked out when the request comes: the timer reads nothing
    // process-wide while the main thread may already be ending the process.
    const auto api_shutdown = [&timer, &activity](const Request&, Reply& res) {
        // The flag is set before the timer is armed, so the rest of the application can see the
        // shutdown request.
        activity.shutdown = true;
        fs::path instance_file;
        try {
            instance_file = instance_file_path();
        } catch (...) {
        }
        timer.arm(instance_file);
        reply_json(res, Json{{"ok", true}});
    };
    router.post_raw("/api/shutdown", api_shutdown);
    // GET is accepted as well as POST, with the same handler.
    router.get_raw("/api/shutdown", api_shutdown);
}

void register_static_routes(Router& router, AppContext& ctx) {
    const fs::path& static_root = ctx.config.static_dir;
    // The lambdas keep their own copy of the static root path.
    router.get_raw("/", [static_root](const Request&, Reply& res) {
        const fs::path index = static_root / "index.html";
        std::error_code ec;
        if (!fs::is_regular_file(index, ec)) not_found();
        reply_file(res, index, content_type_for(index));
    });
    // The catch-all pattern hands every other GET path to resolve_static, and anything it cannot
    // resolve is 404.
    router.get_raw(".*", [static_root](const Request& req, Reply& res) {
        auto file = resolve_static(static_root, req.path);
        if (!file) not_found();
        reply_file(res, *file, content_type_for(*file));
    });
    router.post_raw(".*", method_not_allowed);
    router.put_raw(".*", method_not_allowed);
    router.patch_raw(".*", method_not_allowed);
    router.delete_raw(".*", method_not_allowed);
    router.options_raw(".*", method_not_allowed);
}

}  // namespace gw
