#include "server/routes.h"
#include "shell/version.h"
#include "store/database.h"

namespace gw {

void register_state_routes(Router& router, Database&) {
    router.get("/api/state", [](const httplib::Request&) { return Json{{"version", app_version()}}; });
}

}  // namespace gw
