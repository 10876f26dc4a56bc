#pragma once
#include "server/app_context.h"
#include "server/router.h"

namespace gw {

// Endpoints by topic, each registered by create_app in the order of the route table, over the
// application's context.
void register_state_routes(Router& router, AppContext& ctx);
void register_catalog_routes(Router& router, AppContext& ctx);
void register_night_routes(Router& router, AppContext& ctx);
void register_object_image_routes(Router& router, AppContext& ctx);
void register_forecast_routes(Router& router, AppContext& ctx);
void register_panorama_routes(Router& router, AppContext& ctx);
void register_custom_target_routes(Router& router, AppContext& ctx);
// Named target lists and their entries.
void register_list_routes(Router& router, AppContext& ctx);
// Frame upload into the archive and the archive re-index.
void register_ingest_routes(Router& router, AppContext& ctx);
void register_library_routes(Router& router, AppContext& ctx);
// Linking unresolved objects to the catalogue.
void register_library_link_routes(Router& router, AppContext& ctx);
// The measured quality of light frames.
void register_quality_routes(Router& router, AppContext& ctx);
// Hours wanted per object and filter, with the archive's progress.
void register_goal_routes(Router& router, AppContext& ctx);
// Rejecting and deleting frames, the trash and its undo.
void register_trash_routes(Router& router, AppContext& ctx);
// The frames stored twice and the calibration frames in groups.
void register_frame_sets_routes(Router& router, AppContext& ctx);
// GET /api/export and POST /api/import.
void register_backup_routes(Router& router, AppContext& ctx);
// The desktop's folder dialog for pages shown in a browser.
void register_pick_folder_route(Router& router, AppContext& ctx);

// The frame's own: the shutdown endpoint, the index page and the static files.
void register_shutdown_route(Router& router, AppContext& ctx);
void register_static_routes(Router& router, AppContext& ctx);

}  // namespace gw
